# Il programma impacchettato: l'eseguibile di gui_host con i dati della traduzione dentro
# (piattaforma/pacco) e, su Windows, il manifesto, l'icona e le informazioni di versione.
#
#   marvolen_ita        il prodotto (MARVOLEN-ITA.exe, marvolen-ita); porta i dati della
#                       cartella MARVOLEN_DATI (make dist DATI=...), o quelli di prova
#   marvolen_ita_prova  lo stesso programma con i dati di prova: le prove da capo a fondo
#
# I dati di prova: gui.json della traduzione, il pacchetto d'esempio (copia piccola
# forgiata, due edizioni: nella build per Windows quello della build nativa, perché è un
# dato e non un programma, MARVOLEN_PACCHETTO_PROVA), l'immagine di testata disegnata qui e
# la pagina gui_host/ui/index.html (una pagina segnaposto finché non c'è).

set(MARVOLEN_DATI "" CACHE PATH
    "cartella dei dati da mettere nel programma impacchettato (gui.json, traduzione.json, ui/index.html, screen e video/header.jpg); vuota = i dati di prova")
if(CMAKE_CROSSCOMPILING)
    set(MARVOLEN_PACCHETTO_PROVA ${CMAKE_SOURCE_DIR}/build/nativo/installer/traduzione.json CACHE FILEPATH
        "il pacchetto d'esempio fatto dalla build nativa, per i dati di prova")
    set(_pacchetto ${MARVOLEN_PACCHETTO_PROVA})
    set(_dipende_pacchetto)
    if(NOT EXISTS ${_pacchetto})
        message(STATUS "manca ${_pacchetto} (costruisci prima build/nativo): niente programma impacchettato di prova")
        set(_pacchetto)
    endif()
elseif(TARGET pacchetto_esempio)
    get_target_property(_dir_installer installer_programma BINARY_DIR)
    set(_pacchetto ${_dir_installer}/traduzione.json)
    set(_dipende_pacchetto pacchetto_esempio)
endif()

set(_nomi_dati gui.json traduzione.json ui/index.html "screen e video/header.jpg")
set(_imp ${CMAKE_CURRENT_BINARY_DIR}/impacchettato)
set(_dati_prova ${_imp}/dati)
file(GLOB _pagina CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ui/index.html)
if(NOT _pagina)
    set(_pagina ${_imp}/pagina_segnaposto.html)
    file(WRITE ${_pagina} "<!doctype html><meta charset=\"utf-8\"><title>MARVOLEN</title><p>pagina segnaposto</p>\n")
endif()

if(_pacchetto)
    add_custom_command(
        OUTPUT ${_dati_prova}/gui.json ${_dati_prova}/traduzione.json ${_dati_prova}/ui/index.html
               "${_dati_prova}/screen e video/header.jpg"
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_dati_prova}/ui "${_dati_prova}/screen e video"
        COMMAND ${CMAKE_COMMAND} -E copy ${_dati_gui}/gui.json ${_dati_prova}/gui.json
        COMMAND ${CMAKE_COMMAND} -E copy ${_pacchetto} ${_dati_prova}/traduzione.json
        COMMAND ${CMAKE_COMMAND} -E copy ${_pagina} ${_dati_prova}/ui/index.html
        COMMAND ${CMAKE_COMMAND} -E copy ${_testata} "${_dati_prova}/screen e video/header.jpg"
        DEPENDS ${_dati_gui}/gui.json ${_pacchetto} ${_pagina} ${_testata} ${_dipende_pacchetto}
        COMMENT "i dati di prova del programma impacchettato"
        VERBATIM)
    marvolen_componi_pacco(${_imp}/prova.pacco ${_dati_prova} ${_nomi_dati})
endif()

if(MARVOLEN_DATI)
    foreach(n IN LISTS _nomi_dati)
        if(NOT EXISTS "${MARVOLEN_DATI}/${n}")
            message(FATAL_ERROR "MARVOLEN_DATI=${MARVOLEN_DATI}: manca ${n}")
        endif()
    endforeach()
    marvolen_componi_pacco(${_imp}/dati.pacco ${MARVOLEN_DATI} ${_nomi_dati})
    set(_pacco_prodotto ${_imp}/dati.pacco)
elseif(_pacchetto)
    set(_pacco_prodotto ${_imp}/prova.pacco)
endif()

if(WIN32)
    # L'icona, disegnata alla build con ImageMagick nelle misure che Windows usa. Nessuna
    # data dentro (le immagini PNG dell'icona non portano i pezzi tIME e date:*): la stessa
    # icona a ogni build, perché il programma sia lo stesso byte per byte.
    set(_icona ${_imp}/MARVOLEN-ITA.ico)
    add_custom_command(
        OUTPUT ${_icona}
        COMMAND ${MARVOLEN_IMAGEMAGICK} -size 256x256 "xc:#0d0917"
                -fill "#3b2566" -draw "circle 128,128 128,8"
                -stroke "#c9a227" -strokewidth 10 -fill none -draw "circle 128,128 128,24" -stroke none
                -font ${_font}/DejaVuSans-Bold.ttf -pointsize 150 -fill "#f2e6c9" -gravity center
                -annotate +0+6 M -strip -define png:exclude-chunks=date,time
                -define icon:auto-resize=256,64,48,32,16 ${_icona}
        COMMENT "icona del programma"
        VERBATIM)
    add_custom_target(marvolen_ita_icona DEPENDS ${_icona})
    set(_risorse ${_imp}/risorse.rc)
    file(GENERATE OUTPUT ${_risorse} CONTENT
"#include <winuser.h>
#include <winver.h>
1 RT_MANIFEST \"${CMAKE_CURRENT_SOURCE_DIR}/impacchettato.manifest\"
1 ICON \"${_icona}\"
1 VERSIONINFO
FILEVERSION 1,0,0,0
PRODUCTVERSION 1,0,0,0
FILEFLAGSMASK 0x3fL
FILEFLAGS 0x0L
FILEOS VOS_NT_WINDOWS32
FILETYPE VFT_APP
FILESUBTYPE 0x0L
BEGIN
    BLOCK \"StringFileInfo\"
    BEGIN
        BLOCK \"041004b0\"
        BEGIN
            VALUE \"CompanyName\", \"Scrivolante\"
            VALUE \"FileDescription\", \"Traduzione italiana di MARVOLEN\"
            VALUE \"FileVersion\", \"1.0.0.0\"
            VALUE \"InternalName\", \"MARVOLEN-ITA\"
            VALUE \"OriginalFilename\", \"MARVOLEN-ITA.exe\"
            VALUE \"ProductName\", \"MARVOLEN-ITA\"
            VALUE \"ProductVersion\", \"1.0\"
        END
    END
    BLOCK \"VarFileInfo\"
    BEGIN
        VALUE \"Translation\", 0x410, 1200
    END
END
")
endif()

# Le sorgenti e le librerie di gui_host, tranne il suo main: così il programma
# impacchettato segue da sé ciò che la finestra aggiunge a gui_host.
get_target_property(_sorgenti_gui gui_host SOURCES)
get_target_property(_librerie_gui gui_host LINK_LIBRARIES)
get_target_property(_opzioni_gui gui_host LINK_OPTIONS)
list(FILTER _sorgenti_gui EXCLUDE REGEX "(^|/)main\\.cpp$|\\.rc$")
if(NOT _opzioni_gui)
    set(_opzioni_gui)
endif()
list(REMOVE_ITEM _opzioni_gui -municode)

function(_marvolen_programma nome pacco)
    add_executable(${nome} impacchettato.cpp ${_sorgenti_gui})
    target_link_libraries(${nome} PRIVATE ${_librerie_gui} piattaforma_pacco)
    target_link_options(${nome} PRIVATE ${_opzioni_gui})
    marvolen_incorpora_pacco(${nome} ${pacco})
    if(WIN32)
        target_sources(${nome} PRIVATE ${_risorse})
        add_dependencies(${nome} marvolen_ita_icona)
        set_source_files_properties(${_risorse} TARGET_DIRECTORY ${nome} PROPERTIES
            OBJECT_DEPENDS "${_icona};${CMAKE_CURRENT_SOURCE_DIR}/impacchettato.manifest")
        # Sottosistema grafico: nessuna finestra di console al doppio clic. Le uscite
        # ereditate (un tubo, un file) restano: --selftest le raggiunge. Nessuna data di
        # costruzione nell'intestazione PE: lo stesso albero dà lo stesso .exe, e chi lo
        # scarica può confrontarne l'impronta con quella pubblicata (dist/SHA256SUMS).
        target_link_options(${nome} PRIVATE -static -static-libgcc -static-libstdc++ -mwindows
                            -Wl,--no-insert-timestamp)
    endif()
endfunction()

if(_pacco_prodotto)
    _marvolen_programma(marvolen_ita ${_pacco_prodotto})
    set_target_properties(marvolen_ita PROPERTIES EXCLUDE_FROM_ALL ON)
    if(WIN32)
        set_target_properties(marvolen_ita PROPERTIES OUTPUT_NAME MARVOLEN-ITA)
    else()
        set_target_properties(marvolen_ita PROPERTIES OUTPUT_NAME marvolen-ita)
    endif()
endif()
if(_pacchetto AND BUILD_TESTING)
    _marvolen_programma(marvolen_ita_prova ${_imp}/prova.pacco)
endif()
