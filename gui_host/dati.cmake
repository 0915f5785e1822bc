# I file di dati della traduzione accanto all'eseguibile di sviluppo: gui.json (con
# l'adattatore costruito qui come libreria dinamica) e l'immagine di testata, disegnata
# alla costruzione con ImageMagick da testo e forme.
find_program(MARVOLEN_IMAGEMAGICK NAMES convert-im6.q16 convert-im7.q16 magick convert)
if(NOT MARVOLEN_IMAGEMAGICK)
    message(FATAL_ERROR "manca ImageMagick (pacchetto imagemagick): disegna l'immagine di testata")
endif()
set(_dati_gui ${CMAKE_SOURCE_DIR}/installa_gui/dati)
set(_font /usr/share/fonts/truetype/dejavu)
set(_cartella_testata "${CMAKE_CURRENT_BINARY_DIR}/screen e video")
set(_testata "${_cartella_testata}/header.jpg")
add_custom_command(
    OUTPUT ${_testata}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_cartella_testata}
    COMMAND ${MARVOLEN_IMAGEMAGICK} -size 620x180 "xc:#0d0917"
            -fill "#2a1b47" -draw "circle 540,40 620,40"
            -fill "#3b2566" -draw "circle 90,200 200,200"
            -stroke "#c9a227" -strokewidth 3 -draw "line 40,128 580,128" -stroke none
            -font ${_font}/DejaVuSans-Bold.ttf -pointsize 64 -fill "#f2e6c9" -annotate +40+100 MARVOLEN
            -font ${_font}/DejaVuSans.ttf -pointsize 24 -fill "#c9a227" -annotate +42+162 "traduzione italiana"
            -strip -quality 90 ${_testata}
    COMMENT "immagine di testata"
    VERBATIM)
add_custom_target(gui_host_dati ALL DEPENDS ${_testata})
add_dependencies(gui_host gui_host_dati)

# gui.json di sviluppo: quello della traduzione più il file da cui caricare l'adattatore,
# relativo alla cartella di gui.json (vale anche sotto wine).
file(READ ${_dati_gui}/gui.json _cfg)
string(JSON _cfg SET "${_cfg}" installer "\"@LIBRERIA@\"")
string(REPLACE "@LIBRERIA@" "../installa_gui/$<TARGET_FILE_NAME:installa_gui_modulo>" _cfg "${_cfg}")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/gui.json CONTENT "${_cfg}\n")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_dati_gui}/gui.json)

# Il pacchetto d'esempio anche accanto a gui_host: il motore lo cerca accanto
# all'eseguibile in corsa, così `gui_host --esegui installa` di sviluppo lo trova.
if(TARGET pacchetto_esempio)
    get_target_property(_dir_installer installer_programma BINARY_DIR)
    add_custom_command(
        OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/traduzione.json
        COMMAND ${CMAKE_COMMAND} -E copy ${_dir_installer}/traduzione.json
                ${CMAKE_CURRENT_BINARY_DIR}/traduzione.json
        DEPENDS ${_dir_installer}/traduzione.json pacchetto_esempio
        COMMENT "il pacchetto d'esempio accanto a gui_host"
        VERBATIM)
    add_custom_target(gui_host_pacchetto ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/traduzione.json)
endif()
