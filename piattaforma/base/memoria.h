// Memoria per i buffer grandi: un file letto intero, un contenitore salvato.
//
// Su queste macchine virtuali il costo di un buffer di 100 MB non è copiarci dentro ma
// il primo tocco di ogni pagina: con pagine da 4 KB sono 25.600 interruzioni, ognuna con
// la sua pagina azzerata dal sistema, e valgono dieci volte la copia. Per questo un
// buffer grande chiede al sistema pagine grandi (2 MB) prima di essere toccato, e quello
// in cui si legge un file non si azzera: i suoi byte li scrive la lettura.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "piattaforma/base/binario.h"

namespace binario {

// Da questa misura in su un buffer chiede pagine grandi. È anche la soglia oltre la
// quale l'allocatore di sistema dà a ogni blocco una mappatura tutta sua, quindi il
// consiglio non tocca la memoria di nessun altro.
inline constexpr std::size_t SOGLIA_BUFFER_GRANDE = std::size_t{32} << 20;

// Chiede pagine grandi per la memoria [dati, dati + misura), se misura arriva alla
// soglia: va chiamata prima di toccarla. È solo un consiglio: dove il sistema non lo
// conosce (Windows, un kernel senza pagine grandi trasparenti) non fa niente, e non
// fallisce mai.
void consiglia_pagine_grandi(void* dati, std::size_t misura) noexcept;

// Fa posto per `misura` byte in `b` (vuoto o no: i byte che ha restano) con una sola
// allocazione, con il consiglio delle pagine grandi: per chi riempie `b` con insert o
// push_back fino a quella misura. Non azzera niente.
void riserva_grande(Byte& b, std::size_t misura);

// Byte posseduti, di misura fissa alla creazione e non azzerati: il contenuto iniziale
// è indeterminato finché qualcuno non lo scrive. Per leggere un file intero senza
// azzerare prima la memoria che la lettura riempie comunque.
class Buffer {
  public:
    Buffer() = default;
    // `misura` byte dal contenuto indeterminato (pagine grandi da SOGLIA_BUFFER_GRANDE in su).
    explicit Buffer(std::size_t misura);

    std::uint8_t* data() { return dati_.get(); }
    const std::uint8_t* data() const { return dati_.get(); }
    std::size_t size() const { return misura_; }
    bool empty() const { return misura_ == 0; }
    VistaByte vista() const { return {dati_.get(), misura_}; }

    // Dimentica i byte da `misura` in poi (la memoria resta la stessa).
    // REQUIRES: misura <= size() (altrimenti std::out_of_range).
    void accorcia(std::size_t misura);

  private:
    std::unique_ptr<std::uint8_t[]> dati_;
    std::size_t misura_ = 0;
};

}  // namespace binario
