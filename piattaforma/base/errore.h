// Errori di valore: il modo in cui un passo rifiuta un dato con un messaggio in italiano.
#pragma once

#include <stdexcept>
#include <string>

// Un rifiuto previsto, con un solo messaggio in italiano destinato all'utente.
// Gli strumenti a riga di comando catturano esattamente questo tipo e stampano
// "FERMO: " seguito dal messaggio; ogni altra eccezione è un guasto imprevisto.
class ErroreValore : public std::runtime_error {
public:
    explicit ErroreValore(const std::string& messaggio) : std::runtime_error(messaggio) {}
};

// Dati esterni illeggibili (troncati, fuori misura, incoerenti). È un errore di
// valore: il messaggio nomina il file o il contesto e la posizione del guasto.
class ErroreFormato : public ErroreValore {
public:
    using ErroreValore::ErroreValore;
};
