/*
 * Reads and writes binary data in a fixed byte order, whatever the order of the machine. Cursore
 * walks over bytes it does not own and checks what is left before it moves, failing with an
 * ErroreFormato that gives context and position. Scrittore appends to a buffer that grows, while
 * the metti functions overwrite a field inside bytes that already exist. All of them build
 * integers through the same shift helpers, and floating point values travel as the bits of an
 * integer of equal size.
 */
#include "piattaforma/base/binario.h"

#include <bit>
#include <cstring>
#include <limits>

namespace binario {

// Copie in blocco: costruite da iteratori di un altro tipo di carattere, le due
// conversioni andrebbero un byte alla volta.
Byte byte_di(std::string_view testo) {
    Byte b(testo.size());
    // The test keeps memcpy away from the pointers of empty ranges, which may be null.
    if (!testo.empty()) std::memcpy(b.data(), testo.data(), testo.size());
    return b;
}

std::string testo_di(VistaByte dati) {
    // The length is passed along, so NUL bytes inside the data are kept.
    return std::string(reinterpret_cast<const char*>(dati.data()), dati.size());
}

std::size_t arrotonda(std::size_t valore, std::size_t passo) {
    // Steps 0 and 1 change nothing, and returning here also avoids a remainder by zero.
    if (passo <= 1) return valore;
    std::size_t resto = valore % passo;
    if (resto == 0) return valore;
    std::size_t aggiunta = passo - resto;
    // Compares before adding, since the sum could wrap around to a small number. In the normal
    // case 13 with step 8 has remainder 5, gets 3 more and gives 16.
    if (valore > std::numeric_limits<std::size_t>::max() - aggiunta)
        throw ErroreFormato("valore fuori misura da allineare: " + std::to_string(valore));
    return valore + aggiunta;
}

Cursore::Cursore(VistaByte dati, std::string contesto)
    : dati_(dati), contesto_(std::move(contesto)) {}

// Reports pos_ as it stands. Callers fail before moving it, so the message shows where the read
// began.
void Cursore::guasto(const std::string& che_cosa) const {
    std::string pref = contesto_.empty() ? std::string() : contesto_ + ": ";
    throw ErroreFormato(pref + che_cosa + " (a " + std::to_string(pos_) + ")");
}

void Cursore::richiedi(std::size_t n) const {
    // Written as a subtraction because pos_ + n could overflow. It relies on pos_ never going past
    // the end, which every move here preserves.
    if (n > dati_.size() - pos_) {
        guasto("dati troncati: servono " + std::to_string(n) + " byte, ne restano " +
               std::to_string(dati_.size() - pos_));
    }
}

void Cursore::vai(std::size_t nuova) {
    // A position equal to the size is valid: the cursor is at the end, with nothing left to read.
    if (nuova > dati_.size()) {
        guasto("posizione " + std::to_string(nuova) + " oltre la fine (" +
               std::to_string(dati_.size()) + " byte)");
    }
    pos_ = nuova;
}

void Cursore::salta(std::size_t n) {
    richiedi(n);
    pos_ += n;
}

void Cursore::allinea(std::size_t passo, std::size_t origine) {
    // Before the origin there is nothing to align. Otherwise the distance from the origin counts:
    // position 13, origin 2 and step 4 give 11, remainder 3, so one byte is skipped.
    if (passo <= 1 || pos_ < origine) return;
    std::size_t rel = pos_ - origine;
    std::size_t resto = rel % passo;
    // Goes through salta, so padding cut off by the end of the data counts as truncation.
    if (resto != 0) salta(passo - resto);
}

std::uint8_t Cursore::u8() {
    richiedi(1);
    return dati_[pos_++];
}

namespace {
// The caller must have checked that sizeof(T) bytes are there. Each byte is widened to T before
// the shift, which the high bytes of a 64-bit value need. Bytes 34 12 give 0x1234.
template <typename T>
T leggi_le(const std::uint8_t* p) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(p[i]) << (8 * i);
    return v;
}
// Each step pushes the earlier bytes up by eight bits, so the first byte ends up highest: 12 34
// gives 0x1234.
template <typename T>
T leggi_be(const std::uint8_t* p) {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>((v << 8) | p[i]);
    return v;
}
template <typename T>
void scrivi_le(std::uint8_t* p, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Fills from the last byte backwards, because the lowest eight bits go at the end.
template <typename T>
void scrivi_be(std::uint8_t* p, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        p[sizeof(T) - 1 - i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

// Like the other fixed-size reads, it checks first and moves afterwards: a failed read leaves the
// cursor where it was.
std::uint16_t Cursore::u16_le() {
    richiedi(2);
    auto v = leggi_le<std::uint16_t>(dati_.data() + pos_);
    pos_ += 2;
    return v;
}
std::uint32_t Cursore::u32_le() {
    richiedi(4);
    auto v = leggi_le<std::uint32_t>(dati_.data() + pos_);
    pos_ += 4;
    return v;
}
std::uint64_t Cursore::u64_le() {
    richiedi(8);
    auto v = leggi_le<std::uint64_t>(dati_.data() + pos_);
    pos_ += 8;
    return v;
}
std::uint16_t Cursore::u16_be() {
    richiedi(2);
    auto v = leggi_be<std::uint16_t>(dati_.data() + pos_);
    pos_ += 2;
    return v;
}
std::uint32_t Cursore::u32_be() {
    richiedi(4);
    auto v = leggi_be<std::uint32_t>(dati_.data() + pos_);
    pos_ += 4;
    return v;
}
std::uint64_t Cursore::u64_be() {
    richiedi(8);
    auto v = leggi_be<std::uint64_t>(dati_.data() + pos_);
    pos_ += 8;
    return v;
}
// Copies the bits without a numeric conversion, so the sign of zero and the payload of a NaN are
// not converted away.
float Cursore::f32_le() { return std::bit_cast<float>(u32_le()); }
double Cursore::f64_le() { return std::bit_cast<double>(u64_le()); }

// Returns a view, not a copy: it is valid only as long as the bytes the cursor was built on.
VistaByte Cursore::byte(std::size_t n) {
    richiedi(n);
    VistaByte v = dati_.subspan(pos_, n);
    pos_ += n;
    return v;
}

std::string Cursore::stringa_c(std::size_t massimo) {
    std::size_t fine = pos_;
    while (fine < dati_.size() && dati_[fine] != 0) {
        // The limit does not count the terminator: with massimo 4, four characters followed by NUL
        // are accepted, and a fifth character fails.
        if (fine - pos_ >= massimo) guasto("stringa senza terminatore entro " + std::to_string(massimo) + " byte");
        ++fine;
    }
    if (fine >= dati_.size()) guasto("stringa senza terminatore prima della fine");
    std::string s(dati_.begin() + static_cast<std::ptrdiff_t>(pos_),
                  dati_.begin() + static_cast<std::ptrdiff_t>(fine));
    // Moves past the terminator, which is not part of the returned text.
    pos_ = fine + 1;
    return s;
}

// Both ends are included: 0 and limite pass. The value is signed so that a negative one is caught
// as such; the cursor and the position serve only for the message.
void controlla_limite(const Cursore& c, std::size_t posizione, std::int64_t valore,
                      std::int64_t limite, std::string_view che_cosa) {
    if (valore < 0 || valore > limite) {
        std::string pref = c.contesto().empty() ? std::string() : c.contesto() + ": ";
        throw ErroreFormato(pref + std::string(che_cosa) + " fuori misura a " +
                            std::to_string(posizione) + ": " + std::to_string(valore) +
                            " (al massimo " + std::to_string(limite) + ")");
    }
}

// The bytes are laid out in a small array and appended with one insert; the other integer writes
// do the same.
void Scrittore::u16_le(std::uint16_t v) {
    std::uint8_t b[2];
    scrivi_le(b, v);
    dati_.insert(dati_.end(), b, b + 2);
}
void Scrittore::u32_le(std::uint32_t v) {
    std::uint8_t b[4];
    scrivi_le(b, v);
    dati_.insert(dati_.end(), b, b + 4);
}
void Scrittore::u64_le(std::uint64_t v) {
    std::uint8_t b[8];
    scrivi_le(b, v);
    dati_.insert(dati_.end(), b, b + 8);
}
void Scrittore::u16_be(std::uint16_t v) {
    std::uint8_t b[2];
    scrivi_be(b, v);
    dati_.insert(dati_.end(), b, b + 2);
}
void Scrittore::u32_be(std::uint32_t v) {
    std::uint8_t b[4];
    scrivi_be(b, v);
    dati_.insert(dati_.end(), b, b + 4);
}
void Scrittore::u64_be(std::uint64_t v) {
    std::uint8_t b[8];
    scrivi_be(b, v);
    dati_.insert(dati_.end(), b, b + 8);
}
void Scrittore::f32_le(float v) { u32_le(std::bit_cast<std::uint32_t>(v)); }
void Scrittore::f64_le(double v) { u64_le(std::bit_cast<std::uint64_t>(v)); }

// Counterpart of Cursore::allinea, with zeros written where the other skips: 10 bytes with origin
// 0 and step 4 get two more. With the same step and origin, the reader lands on the same position.
void Scrittore::allinea(std::size_t passo, std::size_t origine) {
    if (passo <= 1 || dati_.size() < origine) return;
    std::size_t resto = (dati_.size() - origine) % passo;
    if (resto != 0) zeri(passo - resto);
}

// A NUL inside s would end the string early when Cursore::stringa_c reads it back.
void Scrittore::stringa_c(std::string_view s) {
    dati_.insert(dati_.end(), s.begin(), s.end());
    dati_.push_back(0);
}

namespace {
// The first test protects the second: with pos past the end, the subtraction would wrap to a huge
// number and let the write through.
void controlla_spazio(std::span<std::uint8_t> dati, std::size_t pos, std::size_t n) {
    if (pos > dati.size() || n > dati.size() - pos)
        throw ErroreFormato("scrittura fuori misura a " + std::to_string(pos) + " su " +
                            std::to_string(dati.size()) + " byte");
}
}  // namespace

// Overwrites four bytes in place and never enlarges the buffer, so the space has to exist already.
// The other three follow the same pattern.
void metti_u32_be(std::span<std::uint8_t> dati, std::size_t pos, std::uint32_t v) {
    controlla_spazio(dati, pos, 4);
    scrivi_be(dati.data() + pos, v);
}
void metti_u64_be(std::span<std::uint8_t> dati, std::size_t pos, std::uint64_t v) {
    controlla_spazio(dati, pos, 8);
    scrivi_be(dati.data() + pos, v);
}
void metti_u32_le(std::span<std::uint8_t> dati, std::size_t pos, std::uint32_t v) {
    controlla_spazio(dati, pos, 4);
    scrivi_le(dati.data() + pos, v);
}
void metti_u64_le(std::span<std::uint8_t> dati, std::size_t pos, std::uint64_t v) {
    controlla_spazio(dati, pos, 8);
    scrivi_le(dati.data() + pos, v);
}

}  // namespace binario
