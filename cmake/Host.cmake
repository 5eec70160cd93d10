# The Linux build: product code over winsim, host tests, benchmarks, fuzz targets.
if(KARVELON_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
# Tests, winsim, tools and benchmarks: warnings shown, not fatal.
add_compile_options(-Wall -Wextra)
# The 64-bit tool on 64-bit Windows: winsim models it, the product builds as
# KarvelonRemover64.exe does, and the tests are those of that build.
option(KARVELON_TOOL_64BIT "Host build of the 64-bit tool over winsim's 64-bit Windows" OFF)
if(KARVELON_TOOL_64BIT)
  add_compile_definitions(KARVELON_TOOL_64BIT)
endif()

find_package(Threads REQUIRED)

file(GLOB_RECURSE WINSIM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/winsim/*.cpp)
add_library(winsim STATIC ${WINSIM_SOURCES})
target_include_directories(winsim PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(winsim PUBLIC Threads::Threads)

add_library(karvelon_core STATIC ${KARVELON_PRODUCT_SOURCES})
target_include_directories(karvelon_core PUBLIC ${KARVELON_INCLUDES})
target_compile_options(karvelon_core PRIVATE ${KARVELON_PRODUCT_WARNINGS})
# Whole: winsim files that only register simulated library functions must be linked too.
target_link_libraries(karvelon_core PUBLIC "$<LINK_LIBRARY:WHOLE_ARCHIVE,winsim>")

enable_testing()
add_subdirectory(tools)
add_subdirectory(tests)
add_subdirectory(bench)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_subdirectory(fuzz)
endif()
