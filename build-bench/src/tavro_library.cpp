// libTavro.so: the messaging library and the static code it carries
