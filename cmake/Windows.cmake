# The real PE32 build: the tool, its Debug.log reader and the e2e fixture programs.
enable_language(RC)

# Static runtime so that the .exe imports only the system's own DLLs.
set(KARVELON_WIN_LINK -static -static-libgcc -static-libstdc++ -municode)
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0501)

add_library(karvelon_core STATIC ${KARVELON_PRODUCT_SOURCES})
target_include_directories(karvelon_core PUBLIC ${KARVELON_INCLUDES})
target_compile_options(karvelon_core PRIVATE ${KARVELON_PRODUCT_WARNINGS})
# Only KnownDLLs are imported; every other system library is loaded by its
# full path at run time (platform/system_library.h).
target_link_libraries(karvelon_core PUBLIC advapi32)

add_executable(KarvelonRemover src/driver/main.cpp resources/KarvelonRemover.rc)
# The resource compiler does not tell which files the .rc reads: a new version must rebuild it.
set_source_files_properties(resources/KarvelonRemover.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_BINARY_DIR}/generated/karvelon_version.h;${CMAKE_BINARY_DIR}/generated/KarvelonRemover.manifest")
target_link_libraries(KarvelonRemover PRIVATE karvelon_core)
target_compile_options(KarvelonRemover PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KARVELON_PRODUCT_WARNINGS}>)
target_link_options(KarvelonRemover PRIVATE ${KARVELON_WIN_LINK})
set_target_properties(KarvelonRemover PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                                                 OUTPUT_NAME ${KARVELON_EXE_NAME})

add_subdirectory(tools)
add_subdirectory(e2e/fixtures)
