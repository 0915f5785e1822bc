# Lo strato WebView2 (finestra_win32.cpp): COM, finestre, dialoghi della shell.
target_link_libraries(piattaforma_finestra PUBLIC ole32 user32 shell32 uuid)

if(BUILD_TESTING)
    # Un runtime WebView2 finto, che le prove mettono dove la regola del runtime lo cerca
    # (sotto wine il runtime vero non c'è).
    add_library(runtime_webview2_finto SHARED prove/runtime_finto_win32.cpp)
    target_link_libraries(runtime_webview2_finto PRIVATE marvolen_opzioni ole32 user32 uuid)
    set_target_properties(runtime_webview2_finto PROPERTIES PREFIX "")
    target_link_options(runtime_webview2_finto PRIVATE -static -static-libgcc -static-libstdc++)

    # Il programma che le prove lanciano: il verdetto sul motore si raggiunge una volta
    # per processo.
    marvolen_eseguibile(finestra_prova SORGENTI prove/finestra_prova_win32.cpp
                        LIBRERIE piattaforma_finestra)

    # Il titolo della finestra in primo piano, per le prove che guardano chi è davanti.
    marvolen_eseguibile(primo_piano_prova SORGENTI prove/primo_piano_prova_win32.cpp
                        LIBRERIE piattaforma_sistema)

    marvolen_prova(finestra_win32_test SORGENTI finestra_win32_test.cpp
                   LIBRERIE piattaforma_finestra piattaforma_sistema_prova
                            piattaforma_sistema_registro_prova
                   PROPRIETA RESOURCE_LOCK registro_utente)

    # La finestra sul runtime finto: serve un display, quindi la prova gira dentro
    # prove/con_xvfb_wine.sh (un Xvfb e un prefisso di wine suoi, fermati alla fine).
    add_executable(finestra_finta_win32_test prove/finestra_finta_win32_test.cpp
                   ${CMAKE_SOURCE_DIR}/cmake/utf8.rc)
    target_link_libraries(finestra_finta_win32_test PRIVATE marvolen_opzioni piattaforma_finestra
                          piattaforma_sistema_prova piattaforma_sistema_registro_prova
                          GTest::gtest_main)
    target_link_options(finestra_finta_win32_test PRIVATE -static -static-libgcc -static-libstdc++)
    add_test(NAME finestra_win32.finestra_su_runtime_finto
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/prove/con_xvfb_wine.sh
                     ${CMAKE_SOURCE_DIR}/scripts/wine-esegui.sh
                     $<TARGET_FILE:finestra_finta_win32_test>)
    set_tests_properties(finestra_win32.finestra_su_runtime_finto PROPERTIES TIMEOUT 600 RUN_SERIAL TRUE)

    foreach(t finestra_win32_test finestra_finta_win32_test)
        add_dependencies(${t} finestra_prova runtime_webview2_finto)
        target_compile_definitions(${t} PRIVATE
            FINESTRA_PROVA="$<TARGET_FILE:finestra_prova>"
            RUNTIME_FINTO="$<TARGET_FILE:runtime_webview2_finto>")
    endforeach()
endif()
