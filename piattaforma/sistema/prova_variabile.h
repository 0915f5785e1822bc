// Una variabile d'ambiente cambiata per una prova e rimessa com'era: le prove che
// fingono una casa, un prefisso di wine o una cartella temporanea la usano invece di
// toccare l'ambiente a mano.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "piattaforma/sistema/ambiente.h"

namespace sistema::prova {

// Finché vive, la variabile `nome` vale `valore` (nulla la toglie); alla fine torna al
// valore, o all'assenza, che aveva prima.
class Variabile {
  public:
    Variabile(std::string nome, std::optional<std::string> valore)
        : nome_(std::move(nome)), prima_(variabile_ambiente(nome_)) {
        imposta_variabile_ambiente(nome_, valore);
    }
    ~Variabile() { imposta_variabile_ambiente(nome_, prima_); }
    Variabile(const Variabile&) = delete;
    Variabile& operator=(const Variabile&) = delete;

  private:
    std::string nome_;
    std::optional<std::string> prima_;
};

}  // namespace sistema::prova
