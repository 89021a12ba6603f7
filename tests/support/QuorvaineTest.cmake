# How the tests are registered with ctest, for every folder of tests/.

# The runner of a GoogleTest program on Linux: it fails one that did not run
# to its end. A program's CROSSCOMPILING_EMULATOR, put before it by add_test
# and gtest_discover_tests alike (quorvaine_test sets it).
set(QUORVAINE_GTEST_RUN ${CMAKE_CURRENT_LIST_DIR}/gtest-run.sh)

# A Qt Test program of the window's (tests/ui, tests/vcl), run on Qt's
# offscreen platform against the fake reader library. One process per
# test function where FUNCTIONS... names them; ENVIRONMENT adds to or
# overrides the window tests' own.
#   window_test(NAME [FUNCTIONS...] [ENVIRONMENT var=value...])
function(window_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ENVIRONMENT")
    set(environment
        QT_QPA_PLATFORM=offscreen
        LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/bin/fake
        # The tests' windows are their own: no user settings, no desktop theme.
        XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/config
        QT_QPA_PLATFORMTHEME=
        # Under the sanitizers: fontconfig's own leak as it loads its
        # configuration, and no other.
        LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/support/lsan.supp:fast_unwind_on_malloc=0
        ${arg_ENVIRONMENT})
    add_executable(${name} ${name}.cpp)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE window_test_support project_options)
    if(arg_UNPARSED_ARGUMENTS)
        foreach(function IN LISTS arg_UNPARSED_ARGUMENTS)
            add_test(NAME ${name}.${function} COMMAND ${name} ${function})
            set_tests_properties(${name}.${function} PROPERTIES
                ENVIRONMENT "${environment}" LABELS window)
        endforeach()
    else()
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}" LABELS window)
    endif()
endfunction()

# A GoogleTest program: on Linux each of its cases a ctest test of its own;
# on Windows the program one ctest test run under Wine (discovering its cases
# would mean running Wine while building), in the run's Wine prefix, and
# skipped, not passed, where it cannot run (32-bit programs the kernel
# refuses). Either way it runs through a runner that fails it where it did
# not run to its end (tests/support/gtest-result.sh), whatever its status.
# The cases named APART (Suite.Name, those that may end the process) run on
# Windows each in a ctest test of its own, NAME.Suite.Name, and the rest
# without them.
#   quorvaine_test(TARGET [NAME name] [WORKING_DIRECTORY dir]
#                  [APART case...]
#                  [LIBRARY_PATH dir|NONE]        where Linux's loader looks first
#                  [ENVIRONMENT var=value...]     for both
#                  [FILE_ENVIRONMENT var=path...] a path of this machine, as each sees it
#                  [WINE_ENVIRONMENT var=value...] under Wine only
#                  [PROPERTIES name value...])    more test properties
function(quorvaine_test target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;WORKING_DIRECTORY;LIBRARY_PATH"
        "APART;ENVIRONMENT;FILE_ENVIRONMENT;WINE_ENVIRONMENT;PROPERTIES")
    if(NOT arg_NAME)
        set(arg_NAME ${target})
    endif()
    if(NOT arg_WORKING_DIRECTORY)
        set(arg_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set(environment ${arg_ENVIRONMENT})
    if(WIN32)
        # Windows looks beside the program by itself; Z: is the drive Wine
        # maps to the Unix root.
        foreach(setting IN LISTS arg_FILE_ENVIRONMENT)
            string(REGEX REPLACE "^([^=]*)=" "\\1=Z:" setting "${setting}")
            list(APPEND environment ${setting})
        endforeach()
        list(APPEND environment ${arg_WINE_ENVIRONMENT})
        set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR
            ${QUORVAINE_WINE_RUN} ${QUORVAINE_WINE_DIR} ${QUORVAINE_WINDOWS_ARCH} --gtest)
        set(tests ${arg_NAME})
        foreach(case IN LISTS arg_APART)
            add_test(NAME ${arg_NAME}.${case} COMMAND ${target} --gtest_filter=${case}
                WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
            list(APPEND tests ${arg_NAME}.${case})
        endforeach()
        set(rest)
        if(arg_APART)
            list(JOIN arg_APART ":" apart)
            set(rest --gtest_filter=-${apart})
        endif()
        add_test(NAME ${arg_NAME} COMMAND ${target} ${rest}
            WORKING_DIRECTORY ${arg_WORKING_DIRECTORY})
        set_tests_properties(${tests} PROPERTIES
            FIXTURES_REQUIRED windows
            SKIP_RETURN_CODE ${QUORVAINE_SKIP_CODE}
            ENVIRONMENT "${environment}"
            ${arg_PROPERTIES})
        return()
    endif()
    set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${QUORVAINE_GTEST_RUN})
    list(APPEND environment ${arg_FILE_ENVIRONMENT})
    set(properties)
    if(arg_LIBRARY_PATH STREQUAL "NONE")
        list(APPEND properties ENVIRONMENT_MODIFICATION "LD_LIBRARY_PATH=unset:")
    elseif(arg_LIBRARY_PATH)
        list(APPEND environment "LD_LIBRARY_PATH=${arg_LIBRARY_PATH}")
    endif()
    if(environment)
        list(APPEND properties ENVIRONMENT "${environment}")
    endif()
    gtest_discover_tests(${target} WORKING_DIRECTORY ${arg_WORKING_DIRECTORY}
        PROPERTIES ${properties} ${arg_PROPERTIES})
endfunction()
