// La pagina nel browser su Windows: il runtime WebView2 manca o non disegna, o il
// programma gira sotto wine o Proton, dove il runtime non c'è.
#include "gui_host/avvio.h"
#include "gui_host/pagina_browser_piattaforma.h"
#include "piattaforma/sistema/ambiente.h"

namespace gui_host::browser {
namespace {

constexpr std::string_view MOTORE_WINDOWS =
    "Non riesco ad aprire la finestra: %s.\n\n"
    "Nessun problema: apro l'installatore nel tuo browser, che fa tutto quello che fa la "
    "finestra. Se la prossima volta vuoi la finestra, installa il «Runtime WebView2» di "
    "Microsoft, da questo indirizzo:";
constexpr std::string_view MOTORE_WINE =
    "Sotto Proton o wine la finestra dell'installatore non si può disegnare: apro "
    "l'installatore nel tuo browser, che fa tutto quello che fa la finestra.";
constexpr std::string_view PAGINA_NON_ARRIVATA =
    "L'installatore di MARVOLEN-ITA aspetta nel browser, ma la pagina non si è ancora aperta.\n\n"
    "Apri il browser (Edge, Firefox, Chrome, quello che usi), copia questo indirizzo e "
    "incollalo nella barra degli indirizzi:\n\n%s\n\n"
    "Per copiarlo: Ctrl+C copia tutto il testo di questo avviso; incollalo nel Blocco note e "
    "da lì copia solo l'indirizzo.\n\n"
    "L'indirizzo è privato e vale una volta sola: non mandarlo a nessuno. Se nessuna pagina "
    "arriva entro qualche minuto, l'installatore finisce da solo e il gioco resta com'è.";

}  // namespace

std::string testo_motore(const std::string& guasto, Strada strada) {
    if (strada == Strada::sotto_wine) return _t("motore_wine", MOTORE_WINE);
    return con_valore(_t("motore_windows", MOTORE_WINDOWS), guasto) + "\n  " +
           std::string(WEBVIEW2_URL);
}

std::string testo_pagina_non_arrivata(const std::string& indirizzo) {
    return con_valore(_t("pagina_non_arrivata", PAGINA_NON_ARRIVATA), indirizzo);
}

Json modo_pagina() {
    return Json{{"piattaforma", "windows"},
                {"sotto_wine", sistema::sotto_wine()},
                {"indirizzo_motore", std::string(WEBVIEW2_URL)}};
}

}  // namespace gui_host::browser
