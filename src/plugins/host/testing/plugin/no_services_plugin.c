/* A plug-in library with a factory entry point and no "getServices". */
void* getFactory(void) { return 0; }
