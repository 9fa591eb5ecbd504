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
# A re-configure rebuilds the PkgConfig:: targets from FindPkgConfig's cached
# results, which still hold an "-isystem DIR" of the Cflags (libzmq's) as a
# compile option where the first run made it an include folder: every command
# line would change and everything be rebuilt once. Both runs get the first
# run's form.
foreach(pkg ZMQ JANSSON PUGIXML SYSTEMD LIBCRYPT LIBACL GSOAPSSL)
  get_target_property(options PkgConfig::${pkg} INTERFACE_COMPILE_OPTIONS)
  if(NOT options)
    continue()
  endif()
  get_target_property(dirs PkgConfig::${pkg} INTERFACE_INCLUDE_DIRECTORIES)
  if(NOT dirs)
    set(dirs)
  endif()
  set(kept)
  set(next_is_dir FALSE)
  foreach(option IN LISTS options)
    if(next_is_dir)
      set(next_is_dir FALSE)
      list(APPEND dirs "${option}")
    elseif(option STREQUAL "-isystem")
      set(next_is_dir TRUE)
    elseif(option MATCHES "^-isystem(.+)$")
      list(APPEND dirs "${CMAKE_MATCH_1}")
    else()
      list(APPEND kept "${option}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  set_target_properties(PkgConfig::${pkg} PROPERTIES
    INTERFACE_COMPILE_OPTIONS "${kept}" INTERFACE_INCLUDE_DIRECTORIES "${dirs}")
endforeach()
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
