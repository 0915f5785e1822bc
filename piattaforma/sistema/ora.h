// La data e l'ora locali, per i testi che le riportano (il marcatore d'installazione,
// le sezioni del registro).
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace sistema {

// L'istante `t` nel fuso locale, formattato con le regole di strftime (`formato`, per
// esempio "%Y-%m-%d %H:%M"). Un formato il cui risultato supera 256 byte, o un istante
// che il sistema non sa convertire, dà il testo vuoto. Sicura fra fili.
std::string ora_locale(std::string_view formato, std::time_t t);

// Come sopra, per adesso.
std::string ora_locale(std::string_view formato);

}  // namespace sistema
