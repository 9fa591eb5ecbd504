# Third-party dependencies: Debian packages only (scripts/deps lists them).
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(Protobuf REQUIRED)
find_package(Boost REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZMQ REQUIRED IMPORTED_TARGET libzmq)
pkg_check_modules(JANSSON REQUIRED IMPORTED_TARGET jansson)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(LIBCRYPT REQUIRED IMPORTED_TARGET libcrypt)
pkg_check_modules(LIBACL REQUIRED IMPORTED_TARGET libacl)
pkg_check_modules(GSOAPSSL REQUIRED IMPORTED_TARGET gsoapssl++)
find_program(SOAPCPP2 soapcpp2 REQUIRED)
find_program(PROTOC protoc REQUIRED)
if(OSTRAVEL_TESTS)
  find_package(GTest REQUIRED)
endif()

# The libraries most folders use; gSOAP and protobuf are linked only by the
# folders that generate code for them.
add_library(ostravel_thirdparty INTERFACE)
target_link_libraries(ostravel_thirdparty INTERFACE
  Threads::Threads OpenSSL::SSL OpenSSL::Crypto ZLIB::ZLIB Boost::headers
  PkgConfig::ZMQ PkgConfig::JANSSON PkgConfig::PUGIXML PkgConfig::SYSTEMD PkgConfig::LIBCRYPT)
