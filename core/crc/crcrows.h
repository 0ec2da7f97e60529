// The catalogue of checks by name, which the engine and the parser share.
#pragma once

#include "crc.h"

namespace varnock {

struct crcrow {
	const char *name;
	const char *alias; // another name it goes by, or null
	checkkind kind;
};

// In the order of named; the CRCs' parameters as the Rocksoft model gives them.
inline constexpr crcrow catalogue[nkinds] = {
	{"crc32", "crc32-iso-hdlc", {checkhow::crc, 32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF, 4, 0}},
	{"crc32-mpeg2", nullptr, {checkhow::crc, 32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0, 4, 1}},
	{"crc32-stm32", nullptr, {checkhow::words, 32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0, 4, 2}},
	{"crc32c", "crc32-iscsi", {checkhow::crc, 32, 0x1EDC6F41, 0xFFFFFFFF, true, true, 0xFFFFFFFF, 4, 3}},
	{"crc16-ibm3740", "crc16-ccitt-false", {checkhow::crc, 16, 0x1021, 0xFFFF, false, false, 0, 2, 4}},
	{"crc16-xmodem", nullptr, {checkhow::crc, 16, 0x1021, 0, false, false, 0, 2, 5}},
	{"crc16-kermit", nullptr, {checkhow::crc, 16, 0x1021, 0, true, true, 0, 2, 6}},
	{"crc16-modbus", nullptr, {checkhow::crc, 16, 0x8005, 0xFFFF, true, true, 0, 2, 7}},
	{"crc16-arc", nullptr, {checkhow::crc, 16, 0x8005, 0, true, true, 0, 2, 8}},
	{"crc16-aug-ccitt", "crc16-spi-fujitsu", {checkhow::crc, 16, 0x1021, 0x1D0F, false, false, 0, 2, 9}},
	{"sum8", nullptr, {checkhow::sum, 8, 0, 0, false, false, 0, 1, 10}},
	{"sum16", nullptr, {checkhow::sum, 16, 0, 0, false, false, 0, 2, 11}},
	{"sum32", nullptr, {checkhow::sum, 32, 0, 0, false, false, 0, 4, 12}},
	{"sum8-zero", nullptr, {checkhow::zero, 8, 0, 0, false, false, 0, 1, 13}},
};

constexpr bool rowsinplace()
{
	for (size_t i = 0; i < nkinds; i++)
		if (catalogue[i].kind.row != int(i))
			return false;
	return true;
}
static_assert(rowsinplace(), "each row of the catalogue knows its place");

} // namespace varnock
