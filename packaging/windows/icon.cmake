# The project's icon for the Windows programs, rendered from packaging/quillock.svg when the build
# is configured (rsvg-convert, icotool from icoutils):
#   <build>/windows-icon/quillock-<size>.png   16 to 256 pixels: the window icon, through Qt (the
#                                               SVG module is not part of the Windows Qt build)
#   <build>/windows-icon/quillock.ico           those sizes in one file (the largest as PNG)
#   <build>/windows-icon/quillock.rc            the .exe icon, compiled by windres
#   <build>/windows-icon/TARGET.manifest       the application manifest (program.manifest.in)
#   <build>/windows-icon/TARGET.manifest.rc    the same, compiled by windres
# quillock_windows_icon(TARGET) gives an executable the icon shown by Explorer and the Start menu,
# and its application manifest.
set(QUILLOCK_ICON_SIZES 16 24 32 48 64 256)
set(QUILLOCK_ICON_DIR ${CMAKE_BINARY_DIR}/windows-icon)
set(quillock_icon_svg ${PROJECT_SOURCE_DIR}/packaging/quillock.svg)
set(quillock_manifest_in ${CMAKE_CURRENT_LIST_DIR}/program.manifest.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${quillock_icon_svg})

if(NOT EXISTS ${QUILLOCK_ICON_DIR}/quillock.rc
        OR ${quillock_icon_svg} IS_NEWER_THAN ${QUILLOCK_ICON_DIR}/quillock.ico)
    find_program(QUILLOCK_RSVG_CONVERT rsvg-convert REQUIRED)
    find_program(QUILLOCK_ICOTOOL icotool REQUIRED)
    file(MAKE_DIRECTORY ${QUILLOCK_ICON_DIR})
    set(ico_arguments "")
    foreach(size IN LISTS QUILLOCK_ICON_SIZES)
        set(png ${QUILLOCK_ICON_DIR}/quillock-${size}.png)
        execute_process(
            COMMAND ${QUILLOCK_RSVG_CONVERT} --width=${size} --height=${size} --output=${png}
                    ${quillock_icon_svg}
            COMMAND_ERROR_IS_FATAL ANY)
        if(size EQUAL 256)
            list(APPEND ico_arguments --raw=${png})  # kept as PNG, as Windows reads the largest
        else()
            list(APPEND ico_arguments ${png})
        endif()
    endforeach()
    execute_process(COMMAND ${QUILLOCK_ICOTOOL} --create --output=${QUILLOCK_ICON_DIR}/quillock.ico
                            ${ico_arguments}
                    COMMAND_ERROR_IS_FATAL ANY)
    file(WRITE ${QUILLOCK_ICON_DIR}/quillock.rc "1 ICON \"quillock.ico\"\n")
endif()

function(quillock_windows_icon target)
    target_sources(${target} PRIVATE ${QUILLOCK_ICON_DIR}/quillock.rc)
    set_property(SOURCE ${QUILLOCK_ICON_DIR}/quillock.rc APPEND PROPERTY OBJECT_DEPENDS
        ${QUILLOCK_ICON_DIR}/quillock.ico)
    # Resource 1 of type 24 (RT_MANIFEST): the manifest the system reads when it starts the program.
    set(QUILLOCK_MANIFEST_NAME ${target})
    set(QUILLOCK_MANIFEST_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0)
    set(manifest ${QUILLOCK_ICON_DIR}/${target}.manifest)
    configure_file(${quillock_manifest_in} ${manifest} @ONLY)
    file(CONFIGURE OUTPUT ${manifest}.rc CONTENT "1 24 \"${target}.manifest\"\n")
    target_sources(${target} PRIVATE ${manifest}.rc)
    set_property(SOURCE ${manifest}.rc APPEND PROPERTY OBJECT_DEPENDS ${manifest})
endfunction()
