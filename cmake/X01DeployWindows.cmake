# Install-time deployment of the Windows tree (run by cmake --install through X01Stage.cmake):
# the Qt plugins beside the programs, then every DLL that a program, a plugin or a DLL imports, found by
# walking the import tables with objdump and copied from the prefixes into the program folder.
# In: X01_DEPLOY_BIN (program folder), X01_DEPLOY_LIB (launcher folder), X01_DEPLOY_OBJDUMP, X01_DEPLOY_STRIP
# (empty: no stripping), X01_DEPLOY_QT (Qt prefix), X01_DEPLOY_SEARCH (folders holding the DLLs).
cmake_minimum_required(VERSION 3.25)

set(plugins
    platforms/qwindows.dll platforms/qoffscreen.dll platforms/qminimal.dll
    styles/qwindowsvistastyle.dll
    imageformats/qjpeg.dll imageformats/qico.dll imageformats/qgif.dll)
foreach(plugin IN LISTS plugins)
    set(from "${X01_DEPLOY_QT}/plugins/${plugin}")
    if(NOT EXISTS "${from}")
        continue()
    endif()
    get_filename_component(sub "${plugin}" DIRECTORY)
    file(COPY "${from}" DESTINATION "${X01_DEPLOY_BIN}/${sub}")
endforeach()
# Print support: a plugin folder only in Qt versions that have one.
if(EXISTS "${X01_DEPLOY_QT}/plugins/printsupport")
    file(COPY "${X01_DEPLOY_QT}/plugins/printsupport" DESTINATION "${X01_DEPLOY_BIN}")
endif()
# Qt's own texts in Traditional Chinese (standard dialog buttons), where the prefix has them.
file(GLOB qm "${X01_DEPLOY_QT}/translations/qtbase_zh_TW.qm" "${X01_DEPLOY_QT}/translations/qt_zh_TW.qm")
if(qm)
    file(COPY ${qm} DESTINATION "${X01_DEPLOY_BIN}/translations")
endif()

if(NOT X01_DEPLOY_OBJDUMP)
    message(WARNING "No objdump: the DLLs the programs import were not deployed (run windeployqt on ZAD/BIN)")
    return()
endif()
# Walk the imports until nothing new turns up. System DLLs are not found in the search folders and stay out.
file(GLOB_RECURSE todo LIST_DIRECTORIES false "${X01_DEPLOY_BIN}/*.exe" "${X01_DEPLOY_BIN}/*.dll"
                                            "${X01_DEPLOY_LIB}/*.exe")
set(seen)
set(deployed)
while(todo)
    set(next)
    foreach(file IN LISTS todo)
        execute_process(COMMAND "${X01_DEPLOY_OBJDUMP}" -p "${file}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
        if(NOT rc EQUAL 0)
            message(FATAL_ERROR "objdump failed on ${file}")
        endif()
        string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${dump}")
        foreach(entry IN LISTS names)
            string(REGEX REPLACE "^DLL Name: " "" dll "${entry}")
            string(STRIP "${dll}" dll)
            string(TOLOWER "${dll}" key)
            if(key IN_LIST seen)
                continue()
            endif()
            list(APPEND seen "${key}")
            foreach(dir IN LISTS X01_DEPLOY_SEARCH)
                if(EXISTS "${dir}/${dll}")
                    file(COPY "${dir}/${dll}" DESTINATION "${X01_DEPLOY_BIN}")
                    list(APPEND next "${X01_DEPLOY_BIN}/${dll}")
                    list(APPEND deployed "${dll}")
                    break()
                endif()
            endforeach()
        endforeach()
    endforeach()
    set(todo ${next})
endwhile()
list(SORT deployed)
message(STATUS "Deployed DLLs: ${deployed}")

if(X01_DEPLOY_STRIP)
    file(GLOB_RECURSE dlls LIST_DIRECTORIES false "${X01_DEPLOY_BIN}/*.dll")
    foreach(dll IN LISTS dlls)
        execute_process(COMMAND "${X01_DEPLOY_STRIP}" --strip-unneeded "${dll}")
    endforeach()
endif()

# Every library of the tree is named in the third-party notices staged with it.
set(NOTICES "${X01_DEPLOY_BIN}/licenses/THIRD-PARTY-NOTICES.txt")
set(FOLDER "${X01_DEPLOY_BIN}")
include(${CMAKE_CURRENT_LIST_DIR}/X01NoticesCheck.cmake)
