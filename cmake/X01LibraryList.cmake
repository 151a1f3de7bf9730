# Writes Dlist.dat, the installation's list of library files, into a program folder:
#
#   cmake -DDIR=<program folder> -P cmake/X01LibraryList.cmake
#
# Every file below DIR (subfolders included) whose name ends in .dll or .so or holds .so. (without regard to
# case; both kinds, so one script serves the Windows and the Linux tree) gets one line: its path relative to DIR
# with "/" between folders, a tab, and the SHA-256 of its content in lower-case hexadecimal. Run it after
# everything else is in place: the programs delete or refuse every library file the list does not name or whose
# content differs. They follow no symbolic link, so a link named as a library, or a link to a folder, stops this
# script with an error instead of being listed.
cmake_policy(SET CMP0009 NEW) # do not descend into linked folders

if(NOT DEFINED DIR OR DIR STREQUAL "")
    message(FATAL_ERROR "X01LibraryList: give the program folder as -DDIR=<folder>")
endif()
if(NOT IS_DIRECTORY "${DIR}")
    message(FATAL_ERROR "X01LibraryList: ${DIR} is not a folder")
endif()

file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${DIR}" "${DIR}/*")
list(SORT entries)
set(list_text "# library files of the installation: path below the program folder, tab, SHA-256\n")
set(names)
foreach(entry IN LISTS entries)
    set(path "${DIR}/${entry}")
    get_filename_component(name "${entry}" NAME)
    string(TOLOWER "${name}" lower)
    set(library OFF)
    if(lower MATCHES "\\.dll$" OR lower MATCHES "\\.so$" OR lower MATCHES "\\.so\\.")
        set(library ON)
    endif()
    if(IS_SYMLINK "${path}")
        if(library OR IS_DIRECTORY "${path}")
            message(FATAL_ERROR "X01LibraryList: ${path} is a symbolic link, which the programs do not follow; put the file or folder itself there")
        endif()
    elseif(library AND NOT IS_DIRECTORY "${path}")
        file(SHA256 "${path}" hash)
        string(APPEND list_text "${entry}\t${hash}\n")
        list(APPEND names "${entry}")
    endif()
endforeach()
file(WRITE "${DIR}/Dlist.dat" "${list_text}")
message(STATUS "Library list: ${DIR}/Dlist.dat (${names})")
