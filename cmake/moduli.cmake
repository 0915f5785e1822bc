# Funzioni comuni a tutti i moduli: opzioni di compilazione, librerie, eseguibili, prove.

add_library(marvolen_opzioni INTERFACE)
target_include_directories(marvolen_opzioni INTERFACE ${CMAKE_SOURCE_DIR})
target_compile_options(marvolen_opzioni INTERFACE -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
# Nessun percorso della macchina negli oggetti (__FILE__, informazioni di debug): che il
# compilatore riceva i sorgenti con percorsi assoluti o relativi (come li passa ccache con
# CCACHE_BASEDIR), lo stesso albero dà gli stessi byte (make dist, dist/SHA256SUMS).
target_compile_options(marvolen_opzioni INTERFACE
    -ffile-prefix-map=${CMAKE_BINARY_DIR}/=
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
    -ffile-prefix-map=../../=)
if(MARVOLEN_ERRORI)
    target_compile_options(marvolen_opzioni INTERFACE -Werror)
endif()
target_compile_definitions(marvolen_opzioni INTERFACE
    MARVOLEN_SORGENTI="${CMAKE_SOURCE_DIR}"
    MARVOLEN_CONDIVISO="${CMAKE_SOURCE_DIR}/../shared"
    MARVOLEN_BUILD="${CMAKE_BINARY_DIR}")
if(WIN32)
    # mingw non cerca in /usr/include: una cartella di collegamenti alle sole
    # librerie di intestazioni che usiamo (di Boost solo Asio e Beast, che non vogliono
    # nessuna libreria compilata). Mai /usr/include intera: le intestazioni di sistema di
    # Linux prenderebbero il posto di quelle di mingw.
    set(_inc ${CMAKE_BINARY_DIR}/intestazioni_host)
    file(MAKE_DIRECTORY ${_inc})
    foreach(lib nlohmann CLI boost)
        if(NOT EXISTS ${_inc}/${lib})
            file(CREATE_LINK /usr/include/${lib} ${_inc}/${lib} SYMBOLIC)
        endif()
    endforeach()
    target_include_directories(marvolen_opzioni SYSTEM INTERFACE ${_inc})
    target_compile_definitions(marvolen_opzioni INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                          _WIN32_WINNT=0x0A00)
endif()

# marvolen_libreria(nome SORGENTI ... [SORGENTI_POSIX ...] [SORGENTI_WIN32 ...] [LIBRERIE ...])
function(marvolen_libreria nome)
    cmake_parse_arguments(L "" "" "SORGENTI;SORGENTI_POSIX;SORGENTI_WIN32;LIBRERIE" ${ARGN})
    set(src ${L_SORGENTI})
    if(WIN32)
        list(APPEND src ${L_SORGENTI_WIN32})
    else()
        list(APPEND src ${L_SORGENTI_POSIX})
    endif()
    add_library(${nome} STATIC ${src})
    target_link_libraries(${nome} PUBLIC marvolen_opzioni ${L_LIBRERIE})
endfunction()

# Aggiunge a un eseguibile il manifesto che fa prendere UTF-8 alle chiamate strette di Windows.
function(_marvolen_manifesto nome)
    if(WIN32)
        target_sources(${nome} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/utf8.rc)
        target_link_options(${nome} PRIVATE -static -static-libgcc -static-libstdc++ -municode)
    endif()
endfunction()

# marvolen_eseguibile(nome SORGENTI ... LIBRERIE ...)
function(marvolen_eseguibile nome)
    cmake_parse_arguments(E "" "" "SORGENTI;LIBRERIE" ${ARGN})
    add_executable(${nome} ${E_SORGENTI})
    target_link_libraries(${nome} PRIVATE marvolen_opzioni ${E_LIBRERIE})
    _marvolen_manifesto(${nome})
    if(WIN32)
        # Gli eseguibili a riga di comando hanno un main stretto: niente -municode.
        get_target_property(_opz ${nome} LINK_OPTIONS)
        list(REMOVE_ITEM _opz -municode)
        set_target_properties(${nome} PROPERTIES LINK_OPTIONS "${_opz}")
    endif()
endfunction()

# marvolen_prova(nome SORGENTI ... LIBRERIE ... [PROPRIETA ...]): un eseguibile
# GoogleTest; ogni caso diventa una prova di CTest (anche per Windows, eseguita sotto
# wine). PROPRIETA aggiunge proprietà di CTest a ogni caso, per esempio
# RESOURCE_LOCK registro_utente per le prove che scrivono nel registro di Windows
# (sotto wine un prefisso solo, condiviso dalle prove che girano insieme).
function(marvolen_prova nome)
    if(NOT BUILD_TESTING)
        return()
    endif()
    cmake_parse_arguments(T "" "" "SORGENTI;LIBRERIE;PROPRIETA" ${ARGN})
    add_executable(${nome} ${T_SORGENTI})
    target_link_libraries(${nome} PRIVATE marvolen_opzioni ${T_LIBRERIE} GTest::gmock GTest::gtest_main)
    if(WIN32)
        target_sources(${nome} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/utf8.rc)
        target_link_options(${nome} PRIVATE -static -static-libgcc -static-libstdc++)
    endif()
    gtest_discover_tests(${nome} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300
                         WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         PROPERTIES TIMEOUT 600 ${T_PROPRIETA})
endfunction()

# marvolen_fuzz(nome SORGENTI ... LIBRERIE ...): un bersaglio libFuzzer, solo con MARVOLEN_FUZZ.
function(marvolen_fuzz nome)
    if(NOT MARVOLEN_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "" "SORGENTI;LIBRERIE" ${ARGN})
    add_executable(${nome} ${F_SORGENTI})
    target_link_libraries(${nome} PRIVATE marvolen_opzioni ${F_LIBRERIE})
    target_link_options(${nome} PRIVATE -fsanitize=fuzzer)
    target_compile_options(${nome} PRIVATE -fsanitize=fuzzer)
endfunction()
