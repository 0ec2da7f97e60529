// The checks a boot loader or a programmer makes of an image: CRCs of the
// Rocksoft model by name or by their parameters, the STM32 CRC unit, and
// sums of the bytes.  A check is fed the bytes in pieces, as the image
// comes from its pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnock {

// How a value is made of the bytes.
enum class checkhow {
	crc,   // a CRC of the bytes in order
	words, // a CRC of 32-bit little-endian words, each fed high byte first, as the STM32 CRC unit takes them
	sum,   // the sum of the bytes, to the value's width
	zero,  // the byte that makes the sum of the bytes 00 with it: the option ROM's rule
};

// A check.  The CRC's parameters are those of the Rocksoft model: width
// in bits (8 to 32), poly without its top bit, init and xorout in the
// order of the register, refin and refout whether bytes go in and the
// value comes out lowest bit first.  A sum takes only width.
struct checkkind {
	checkhow how;
	unsigned width;
	uint32_t poly, init;
	bool refin, refout;
	uint32_t xorout;
	unsigned bytes; // of the value as written: 1 to 4
	int row;        // its row of the catalogue; -1 for a CRC given by its parameters
};

// The catalogue, row by row.
enum class named {
	crc32,         // CRC-32/ISO-HDLC: zlib's, cksum -a crc32b's
	crc32mpeg2,    // CRC-32/MPEG-2
	crc32stm32,    // CRC-32/MPEG-2 of the words, as the STM32 CRC unit makes it; the range a multiple of 4
	crc32c,        // CRC-32/ISCSI
	crc16ibm3740,  // CRC-16/IBM-3740, also called CCITT-FALSE
	crc16xmodem,   // CRC-16/XMODEM
	crc16kermit,   // CRC-16/KERMIT
	crc16modbus,   // CRC-16/MODBUS
	crc16arc,      // CRC-16/ARC
	crc16augccitt, // CRC-16/SPI-FUJITSU, also called AUG-CCITT: srec_cat's CRC-16
	sum8,          // the low 8 bits of the sum of the bytes
	sum16,         // the low 16 bits
	sum32,         // the low 32 bits
	sum8zero,      // (-sum) & FF
};
constexpr size_t nkinds = size_t(named::sum8zero) + 1;
const checkkind &kindof(named k);

// Why a text names no check.
enum class kindfault {
	none,
	unknown, // no name of the catalogue, nor crc:...
	param,   // in crc:..., a part that is not one of the six NAME=VALUE, or one given twice
	value,   // a value that is no number of its form, or wider than width
	missing, // one of the six not given
	width,   // a width outside 8 to 32
};

// The check that the n characters at s name: a name of the catalogue or
// an alias, in either case, or a CRC by its parameters as
//   crc:width=W,poly=P,init=I,refin=0|1,refout=0|1,xorout=X
// the six in any order, W decimal, P, I and X hex with or without 0x.
kindfault parsekind(const char *s, size_t n, checkkind &k);
// The names of the catalogue and the form by parameters, for a message:
// "crc32, crc32-mpeg2, ..., crc:width=W,...".
const char *kindnames();
// Row k of the catalogue (below nkinds): its name, another it goes by (or
// null), and its kind.
void catalogrow(size_t k, const char *&name, const char *&alias, checkkind &kind);
// The kind's name as parsekind takes it, in buf of n bytes: its name in the
// catalogue, or its parameters.  How long it is, as snprintf tells.
int kindname(const checkkind &k, char *buf, size_t n);

// A check in progress: fed the bytes in order, in pieces of any length,
// and its value read at any time.  Of a word check, the bytes short of a
// whole word are held back until the word is whole, and left out of the
// value until then.  Not copied: it may hold its own table.
class check {
public:
	explicit check(const checkkind &k);
	check(const check &) = delete;
	check &operator=(const check &) = delete;

	// Carried on from value, as the bytes before made it, in place of the start.
	void resume(uint32_t value);
	void feed(const unsigned char *p, size_t n);
	// As n bytes of value byte fed, in time by the logarithm of n for
	// long runs: the fill of a gap summed without a byte of it made.
	void feedfill(unsigned char byte, uint64_t n);
	uint32_t value() const;

private:
	checkkind kind;
	const uint32_t (*tab)[256]; // the kind's slices: its catalogue's or own
	uint32_t reg;               // the CRC's register: lowest bit first if refin, else at the top of the word
	uint32_t sum;
	unsigned char part[4]; // a word's first bytes, of a word check
	unsigned nparts;
	uint64_t folds[4]; // of a CRC-32 lowest bit first: the constants that fold 64 and 16 bytes on
	bool clmul;        // whether the processor folds them here, by carry-less multiply
	// What a zero byte does to the register, as columns of a matrix, and
	// its powers 2, 4, 8 and so on, made as a long fill first needs them.
	uint32_t zeros[40][32];
	unsigned nzeros;
	uint32_t own[16][256]; // the slices of a kind given by its parameters; unused by the catalogue
};

} // namespace varnock
