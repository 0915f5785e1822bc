// Lettura dei valori del registro di Windows. Il programma non scrive mai nel registro.
// Dove il registro non c'è (Linux) ogni lettura risponde nulla.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace sistema {

// Le due radici che il programma legge.
enum class RadiceRegistro { utente_corrente, macchina_locale };  // HKCU, HKLM

// Vero dove c'è il registro di Windows (sotto wine compreso).
bool registro_disponibile();

// Il valore `valore` della chiave `chiave` (per esempio "Software\Valve\Steam") sotto
// `radice`, come testo UTF-8. Si cerca in tre viste, in quest'ordine: 32 bit
// (KEY_WOW64_32KEY), 64 bit (KEY_WOW64_64KEY), nessuna vista; in ciascuna la chiave si
// apre in sola lettura (KEY_READ con la vista) e il valore si interroga. La prima vista
// dove entrambe riescono e il valore è un testo (REG_SZ o REG_EXPAND_SZ, preso così com'è,
// senza espandere le variabili, senza gli zeri finali) dà la risposta; un valore di un
// altro tipo conta come mancante in quella vista. Nulla quando nessuna vista lo dà o il
// registro non c'è. Non fallisce.
std::optional<std::string> leggi_registro(RadiceRegistro radice, std::string_view chiave,
                                          std::string_view valore);

// Le viste di leggi_registro, nel suo ordine (32 bit, 64 bit, nessuna vista).
inline constexpr int VISTE_REGISTRO = 3;

// Lo stesso valore letto in ciascuna vista, con la stessa regola di leggi_registro: per
// chi deve vedere ogni dichiarazione e non solo la prima (due installazioni diverse
// nelle due viste). Tutto nulla dove il registro non c'è. Non fallisce.
std::array<std::optional<std::string>, VISTE_REGISTRO> leggi_registro_in_ogni_vista(
    RadiceRegistro radice, std::string_view chiave, std::string_view valore);

}  // namespace sistema
