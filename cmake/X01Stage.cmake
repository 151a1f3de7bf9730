# Installation tree: <prefix>/ is the product root, ZAD/ the installation root, ZAD/BIN the program folder.
set(X01_BIN_DIR ZAD/BIN)
install(TARGETS x01check RUNTIME DESTINATION ${X01_BIN_DIR})
foreach(dir ZAD/Temp ZAD/Log ZAD/DB ZAD/LIB ZAD/UpLoad ${X01_BIN_DIR}/Temp)
    install(DIRECTORY DESTINATION ${dir})
endforeach()
# The launcher lives in ZAD/LIB; the program copies it beside itself at every hand-off.
install(TARGETS vorlane RUNTIME DESTINATION ZAD/LIB)
install(TARGETS fennolux RUNTIME DESTINATION ${X01_BIN_DIR})

# The project's licence and the third-party notices travel with the program.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${X01_BIN_DIR}/licenses)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/packaging/licenses/ DESTINATION ${X01_BIN_DIR}/licenses)

# The protected settings files made at build time from resources/ (src/tools/x01dat).
install(FILES ${CMAKE_BINARY_DIR}/settings/x01.dat ${CMAKE_BINARY_DIR}/settings/TaxAdd.dat
        DESTINATION ${X01_BIN_DIR})
# A distributor's secrets override travels with the program it was built for.
if(X01_SECRETS_FILE)
    install(FILES ${X01_SECRETS_FILE} DESTINATION ${X01_BIN_DIR} RENAME X01Secrets.ini)
endif()

# Version resources of the executables on Windows.
if(WIN32)
    enable_language(RC)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/X01VersionResource.cmake)
x01_add_version_resources(Quarnel x01check x01dat vorlane fennolux)

# The desktop program.
install(TARGETS Quarnel RUNTIME DESTINATION ${X01_BIN_DIR})
# A distributor's service addresses (see the README) travel with the program.
if(X01_SERVICE_FILE)
    install(FILES ${X01_SERVICE_FILE} DESTINATION ${X01_BIN_DIR} RENAME X01Service.ini)
endif()
# Windows: the helper tool, Qt's plugins and every DLL the programs import, before the library list below.
if(WIN32)
    install(TARGETS x01dat RUNTIME DESTINATION ${X01_BIN_DIR})
    get_target_property(x01_qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(NOT x01_qt_core_dll)
        get_target_property(x01_qt_core_dll Qt6::Core IMPORTED_LOCATION)
    endif()
    get_filename_component(x01_qt_prefix "${x01_qt_core_dll}/../.." ABSOLUTE)
    set(x01_dll_search "${x01_qt_prefix}/bin")
    foreach(prefix IN LISTS CMAKE_FIND_ROOT_PATH CMAKE_PREFIX_PATH)
        list(APPEND x01_dll_search "${prefix}/bin" "${prefix}/lib")
    endforeach()
    # The compiler's own runtime (libstdc++, libgcc, winpthread).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                    OUTPUT_VARIABLE x01_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(x01_libstdcxx AND EXISTS "${x01_libstdcxx}")
        get_filename_component(x01_libstdcxx_dir "${x01_libstdcxx}" DIRECTORY)
        list(APPEND x01_dll_search "${x01_libstdcxx_dir}")
    endif()
    list(REMOVE_DUPLICATES x01_dll_search)
    # The settings the install-time script needs, written now; the install prefix is read at install time.
    set(x01_deploy_settings ${CMAKE_BINARY_DIR}/x01_deploy_settings.cmake)
    file(WRITE ${x01_deploy_settings}
        "set(X01_DEPLOY_BIN \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${X01_BIN_DIR}\")\n"
        "set(X01_DEPLOY_LIB \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/ZAD/LIB\")\n"
        "set(X01_DEPLOY_OBJDUMP \"${CMAKE_OBJDUMP}\")\n"
        "set(X01_DEPLOY_STRIP \"\")\n"
        "if(CMAKE_INSTALL_DO_STRIP)\n    set(X01_DEPLOY_STRIP \"${CMAKE_STRIP}\")\nendif()\n"
        "set(X01_DEPLOY_QT \"${x01_qt_prefix}\")\n"
        "set(X01_DEPLOY_SEARCH \"${x01_dll_search}\")\n")
    install(SCRIPT ${x01_deploy_settings})
    install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/X01DeployWindows.cmake)
endif()

# Dlist.dat: the library files of the program folder with their SHA-256, written once everything else is
# in place; the program refuses to start beside a library that is not listed or was altered.
if(WIN32)
    set(X01_LIBRARY_PATTERNS "*.dll")
else()
    set(X01_LIBRARY_PATTERNS "*.so;*.so.*")
endif()
install(CODE "
    set(x01_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${X01_BIN_DIR}\")
    set(x01_globs)
    foreach(pattern ${X01_LIBRARY_PATTERNS})
        list(APPEND x01_globs \"\${x01_bin}/\${pattern}\")
    endforeach()
    file(GLOB x01_libs LIST_DIRECTORIES false RELATIVE \"\${x01_bin}\" \${x01_globs})
    list(SORT x01_libs)
    set(x01_list \"# library files of the installation: name, tab, SHA-256\\n\")
    foreach(lib IN LISTS x01_libs)
        file(SHA256 \"\${x01_bin}/\${lib}\" x01_hash)
        string(APPEND x01_list \"\${lib}\\t\${x01_hash}\\n\")
    endforeach()
    file(WRITE \"\${x01_bin}/Dlist.dat\" \"\${x01_list}\")
    message(STATUS \"Library list: \${x01_bin}/Dlist.dat (\${x01_libs})\")
")
