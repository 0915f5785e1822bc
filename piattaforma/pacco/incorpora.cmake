# Comporre un pacco al momento della build e metterlo dentro un eseguibile.
#
# marvolen_componi_pacco(USCITA CARTELLA NOME...): il pacco USCITA con i file NOME
# (relativi a CARTELLA, con "/"), nell'ordine dato; rifatto quando un file cambia.
#
# marvolen_incorpora_pacco(BERSAGLIO PACCO): il pacco dentro l'eseguibile BERSAGLIO, dove
# pacco::pacco_incorporato() lo trova: su Windows una risorsa RCDATA MARVOLEN_PACCO, su
# Linux i byte inclusi con .incbin fra i simboli marvolen_pacco_inizio e _fine.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(MARVOLEN_COMPONI_PACCO ${CMAKE_SOURCE_DIR}/scripts/componi_pacco.py CACHE INTERNAL "")

function(marvolen_componi_pacco uscita cartella)
    set(nomi ${ARGN})
    set(dipende)
    foreach(n IN LISTS nomi)
        list(APPEND dipende "${cartella}/${n}")
    endforeach()
    add_custom_command(
        OUTPUT ${uscita}
        COMMAND ${Python3_EXECUTABLE} ${MARVOLEN_COMPONI_PACCO} ${uscita} ${cartella} ${nomi}
        DEPENDS ${dipende} ${MARVOLEN_COMPONI_PACCO}
        COMMENT "pacco dei dati: ${uscita}"
        VERBATIM)
endfunction()

function(marvolen_incorpora_pacco bersaglio pacco)
    get_filename_component(_nome ${pacco} NAME_WE)
    set(_dir ${CMAKE_CURRENT_BINARY_DIR}/${bersaglio}_pacco)
    if(WIN32)
        set(_sorgente ${_dir}/pacco.rc)
        file(GENERATE OUTPUT ${_sorgente} CONTENT "MARVOLEN_PACCO RCDATA \"${pacco}\"\n")
    else()
        set(_sorgente ${_dir}/pacco.cpp)
        file(GENERATE OUTPUT ${_sorgente} CONTENT
"// Generato da incorpora.cmake: i byte del pacco dentro l'eseguibile.
__asm__(\".section .rodata.marvolen_pacco,\\\"a\\\"\\n\"
        \".balign 16\\n\"
        \".globl marvolen_pacco_inizio\\n\"
        \"marvolen_pacco_inizio:\\n\"
        \".incbin \\\"${pacco}\\\"\\n\"
        \".globl marvolen_pacco_fine\\n\"
        \"marvolen_pacco_fine:\\n\"
        \".byte 0\\n\"
        \".previous\\n\");
")
    endif()
    target_sources(${bersaglio} PRIVATE ${_sorgente})
    set_source_files_properties(${_sorgente} TARGET_DIRECTORY ${bersaglio} PROPERTIES OBJECT_DEPENDS ${pacco})
    # Il pacco si compone prima di compilare l'oggetto che lo include.
    add_custom_target(${bersaglio}_pacco DEPENDS ${pacco})
    add_dependencies(${bersaglio} ${bersaglio}_pacco)
endfunction()
