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

    marvolen_prova(finestra_win32_test SORGENTI finestra_win32_test.cpp
                   LIBRERIE piattaforma_finestra piattaforma_sistema_prova
                            piattaforma_sistema_registro_prova
                   PROPRIETA RESOURCE_LOCK registro_utente)
    add_dependencies(finestra_win32_test finestra_prova runtime_webview2_finto)
    target_compile_definitions(finestra_win32_test PRIVATE
        FINESTRA_PROVA="$<TARGET_FILE:finestra_prova>"
        RUNTIME_FINTO="$<TARGET_FILE:runtime_webview2_finto>")
endif()
