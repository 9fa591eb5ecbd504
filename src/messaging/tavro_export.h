#pragma once

// Marks the classes and functions that libTavro.so exports; the messaging
// library is compiled with hidden visibility, so everything else stays
// inside the library.
#define TAVRO_API __attribute__((visibility("default")))
