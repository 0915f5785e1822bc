// Lettura e scrittura di byte: l'unico cursore con controllo dei limiti sotto ogni
// lettore di dati esterni, e l'unico posto dove si tratta l'ordine dei byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "piattaforma/base/errore.h"

// Byte grezzi. Il testo è std::string (UTF-8); i byte non lo sono mai.
using Byte = std::vector<std::uint8_t>;
using VistaByte = std::span<const std::uint8_t>;

namespace binario {

// Converte un testo nei suoi byte e viceversa, senza interpretarli.
Byte byte_di(std::string_view testo);
std::string testo_di(VistaByte dati);

// Arrotonda `valore` per eccesso a un multiplo di `passo` (passo > 0).
// Lancia ErroreFormato se il risultato non sta in size_t.
std::size_t arrotonda(std::size_t valore, std::size_t passo);

// Cursore di sola lettura su una vista di byte che non possiede.
// Ogni lettura controlla i limiti prima di toccare la memoria: una lettura che
// andrebbe oltre la fine lancia ErroreFormato con il contesto (di solito il nome
// del file), la posizione e quanti byte servivano. La posizione non cambia
// quando una lettura fallisce.
class Cursore {
public:
    explicit Cursore(VistaByte dati, std::string contesto = {});

    std::size_t posizione() const { return pos_; }
    std::size_t dimensione() const { return dati_.size(); }
    std::size_t restanti() const { return dati_.size() - pos_; }
    bool alla_fine() const { return pos_ == dati_.size(); }
    const std::string& contesto() const { return contesto_; }
    VistaByte dati() const { return dati_; }

    // Sposta la posizione; `nuova` può essere al massimo dimensione().
    void vai(std::size_t nuova);
    void salta(std::size_t n);
    // Avanza fino al prossimo multiplo di `passo`, contato da `origine`.
    void allinea(std::size_t passo, std::size_t origine = 0);

    std::uint8_t u8();
    std::uint16_t u16_le();
    std::uint32_t u32_le();
    std::uint64_t u64_le();
    std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
    std::int16_t i16_le() { return static_cast<std::int16_t>(u16_le()); }
    std::int32_t i32_le() { return static_cast<std::int32_t>(u32_le()); }
    std::int64_t i64_le() { return static_cast<std::int64_t>(u64_le()); }
    float f32_le();
    double f64_le();
    std::uint16_t u16_be();
    std::uint32_t u32_be();
    std::uint64_t u64_be();
    std::int64_t i64_be() { return static_cast<std::int64_t>(u64_be()); }

    // I prossimi n byte, senza copiarli; la vista vive quanto i dati.
    VistaByte byte(std::size_t n);
    // Una stringa terminata da NUL, lunga al massimo `massimo` byte (NUL escluso).
    std::string stringa_c(std::size_t massimo);

    // Lancia ErroreFormato con il contesto e la posizione attuale.
    [[noreturn]] void guasto(const std::string& che_cosa) const;

private:
    void richiedi(std::size_t n) const;

    VistaByte dati_;
    std::size_t pos_ = 0;
    std::string contesto_;
};

// Controlla un conteggio o una lunghezza letti da un file contro il suo limite
// prima di allocare o di ciclare: lancia ErroreFormato "<contesto>: <che_cosa>
// fuori misura a <posizione>: <valore> (al massimo <limite>)".
void controlla_limite(const Cursore& c, std::size_t posizione, std::int64_t valore,
                      std::int64_t limite, std::string_view che_cosa);

// Accumula byte in uscita.
class Scrittore {
public:
    Scrittore() = default;
    explicit Scrittore(std::size_t riserva) { dati_.reserve(riserva); }

    std::size_t posizione() const { return dati_.size(); }
    const Byte& dati() const& { return dati_; }
    Byte&& prendi() && { return std::move(dati_); }

    void u8(std::uint8_t v) { dati_.push_back(v); }
    void u16_le(std::uint16_t v);
    void u32_le(std::uint32_t v);
    void u64_le(std::uint64_t v);
    void i16_le(std::int16_t v) { u16_le(static_cast<std::uint16_t>(v)); }
    void i32_le(std::int32_t v) { u32_le(static_cast<std::uint32_t>(v)); }
    void i64_le(std::int64_t v) { u64_le(static_cast<std::uint64_t>(v)); }
    void f32_le(float v);
    void f64_le(double v);
    void u16_be(std::uint16_t v);
    void u32_be(std::uint32_t v);
    void u64_be(std::uint64_t v);
    void i64_be(std::int64_t v) { u64_be(static_cast<std::uint64_t>(v)); }
    void byte(VistaByte v) { dati_.insert(dati_.end(), v.begin(), v.end()); }
    void zeri(std::size_t n) { dati_.insert(dati_.end(), n, 0); }
    // Zeri fino al prossimo multiplo di `passo`, contato da `origine`.
    void allinea(std::size_t passo, std::size_t origine = 0);
    // Stringa seguita da NUL.
    void stringa_c(std::string_view s);

private:
    Byte dati_;
};

// Scritture in posizione su byte già esistenti; lanciano ErroreFormato fuori misura.
void metti_u32_be(std::span<std::uint8_t> dati, std::size_t pos, std::uint32_t v);
void metti_u64_be(std::span<std::uint8_t> dati, std::size_t pos, std::uint64_t v);
void metti_u32_le(std::span<std::uint8_t> dati, std::size_t pos, std::uint32_t v);
void metti_u64_le(std::span<std::uint8_t> dati, std::size_t pos, std::uint64_t v);

}  // namespace binario
