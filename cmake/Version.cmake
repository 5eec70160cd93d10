# The release version: one line in VERSION at the top of the tree. It feeds
# the version resource, Summary.json and the package's file name.
file(STRINGS ${CMAKE_SOURCE_DIR}/VERSION KARVELON_VERSION LIMIT_COUNT 1)
string(STRIP "${KARVELON_VERSION}" KARVELON_VERSION)
if(NOT KARVELON_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
  message(FATAL_ERROR "VERSION must hold MAJOR.MINOR.PATCH, not '${KARVELON_VERSION}'")
endif()
set(KARVELON_VERSION_MAJOR ${CMAKE_MATCH_1})
set(KARVELON_VERSION_MINOR ${CMAKE_MATCH_2})
set(KARVELON_VERSION_PATCH ${CMAKE_MATCH_3})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/VERSION)
# The 64-bit build is KarvelonRemover64.exe; its manifest names the amd64 architecture.
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KARVELON_EXE_NAME KarvelonRemover64)
  set(KARVELON_MANIFEST_ARCH amd64)
else()
  set(KARVELON_EXE_NAME KarvelonRemover)
  set(KARVELON_MANIFEST_ARCH X86)
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/karvelon_version.h.in ${CMAKE_BINARY_DIR}/generated/karvelon_version.h @ONLY)
list(APPEND KARVELON_INCLUDES ${CMAKE_BINARY_DIR}/generated)
# The application manifest names the same version; the .rc finds it in the generated folder.
configure_file(${CMAKE_SOURCE_DIR}/resources/KarvelonRemover.manifest.in
               ${CMAKE_BINARY_DIR}/generated/KarvelonRemover.manifest @ONLY)
