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

# The event log's message table: windmc writes an .rc and the table's .bin
# into the generated folder, where the tool's .rc includes them.
string(REPLACE "windres" "windmc" KARVELON_MESSAGE_COMPILER ${CMAKE_RC_COMPILER})
set(KARVELON_EVENT_MESSAGES ${CMAKE_BINARY_DIR}/generated/EventMessages.rc ${CMAKE_BINARY_DIR}/generated/MSG00409.bin)
add_custom_command(OUTPUT ${KARVELON_EVENT_MESSAGES}
  COMMAND ${KARVELON_MESSAGE_COMPILER} -r ${CMAKE_BINARY_DIR}/generated -h ${CMAKE_BINARY_DIR}/generated
          ${CMAKE_SOURCE_DIR}/resources/EventMessages.mc
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/EventMessages.mc
  COMMENT "Compiling the event messages")
add_custom_target(event_messages DEPENDS ${KARVELON_EVENT_MESSAGES})

add_executable(KarvelonRemover src/driver/main.cpp resources/KarvelonRemover.rc)
add_dependencies(KarvelonRemover event_messages)
# The resource compiler does not tell which files the .rc reads: a new version must rebuild it.
set_source_files_properties(resources/KarvelonRemover.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_BINARY_DIR}/generated/karvelon_version.h;${CMAKE_BINARY_DIR}/generated/KarvelonRemover.manifest;${KARVELON_EVENT_MESSAGES}")
target_link_libraries(KarvelonRemover PRIVATE karvelon_core)
target_compile_options(KarvelonRemover PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${KARVELON_PRODUCT_WARNINGS}>)
target_link_options(KarvelonRemover PRIVATE ${KARVELON_WIN_LINK})
set_target_properties(KarvelonRemover PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                                                 OUTPUT_NAME ${KARVELON_EXE_NAME})

add_subdirectory(tools)
add_subdirectory(e2e/fixtures)
