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

    # The programs load plugins only from their own folder, the build tree's too: the platform plugins beside
    # them there, with the library list that admits them.
    set(x01_platform_plugins "${x01_qt_prefix}/plugins/platforms/qoffscreen.dll"
                             "${x01_qt_prefix}/plugins/platforms/qwindows.dll")
    set(x01_tree_commands)
    foreach(program IN ITEMS x01check Quarnel)
        list(APPEND x01_tree_commands
             COMMAND ${CMAKE_COMMAND} -E make_directory "$<TARGET_FILE_DIR:${program}>/platforms"
             COMMAND ${CMAKE_COMMAND} -E copy_if_different ${x01_platform_plugins} "$<TARGET_FILE_DIR:${program}>/platforms"
             COMMAND ${CMAKE_COMMAND} "-DDIR=$<TARGET_FILE_DIR:${program}>"
                     -P "${CMAKE_CURRENT_LIST_DIR}/X01LibraryList.cmake")
    endforeach()
    add_custom_target(x01_build_tree_plugins ALL ${x01_tree_commands} VERBATIM)
    add_dependencies(x01_build_tree_plugins x01check Quarnel)
endif()

# Dlist.dat: the library files below the program folder with their SHA-256, written once everything else is
# in place; the programs refuse to start beside a library that is not listed or was altered.
install(CODE "
    execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DDIR=\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${X01_BIN_DIR}\"
                            -P \"${CMAKE_CURRENT_LIST_DIR}/X01LibraryList.cmake\"
                    COMMAND_ERROR_IS_FATAL ANY)
")

# Qt's own texts (dialog buttons, file dialogs, print preview) in Traditional Chinese, staged in the program
# folder's translations/, which the program reads before Qt's own folder.
set(X01_QT_TRANSLATIONS_DIR "" CACHE PATH "Folder holding Qt's qtbase_zh_TW.qm (empty: ask qmake)")
set(x01_qt_translations "${X01_QT_TRANSLATIONS_DIR}")
if(NOT x01_qt_translations AND TARGET Qt6::qmake)
    get_target_property(x01_qmake Qt6::qmake IMPORTED_LOCATION)
    execute_process(COMMAND "${x01_qmake}" -query QT_INSTALL_TRANSLATIONS OUTPUT_VARIABLE x01_qt_translations
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
if(EXISTS "${x01_qt_translations}/qtbase_zh_TW.qm")
    install(FILES "${x01_qt_translations}/qtbase_zh_TW.qm" DESTINATION ${X01_BIN_DIR}/translations)
else()
    message(WARNING "qtbase_zh_TW.qm not found (install qt6-translations-l10n or set X01_QT_TRANSLATIONS_DIR): "
                    "Qt's own texts will be in English")
endif()

# The manual (docs/manual) with the screenshots it shows, in the program folder's manual/. In the source tree
# the pages find the pictures in ../screenshots/, in the staged tree beside them in screenshots/.
file(GLOB x01_manual_pages ${PROJECT_SOURCE_DIR}/docs/manual/*.html)
install(FILES ${PROJECT_SOURCE_DIR}/docs/manual/manual.css DESTINATION ${X01_BIN_DIR}/manual)
set(x01_manual_pictures main-window error-list question summary console number-prompt)
list(TRANSFORM x01_manual_pictures PREPEND ${PROJECT_SOURCE_DIR}/docs/screenshots/)
list(TRANSFORM x01_manual_pictures APPEND .png)
install(FILES ${x01_manual_pictures} DESTINATION ${X01_BIN_DIR}/manual/screenshots)
install(CODE "
    foreach(page IN ITEMS ${x01_manual_pages})
        file(READ \"\${page}\" text)
        string(REPLACE \"\\\"../screenshots/\" \"\\\"screenshots/\" text \"\${text}\")
        get_filename_component(name \"\${page}\" NAME)
        file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${X01_BIN_DIR}/manual/\${name}\" \"\${text}\")
    endforeach()
")
