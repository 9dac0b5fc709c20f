#pragma once

#include <QtGlobal>

// Adapter bit timing registers per bit rate (kbit/s).
struct CanBitTiming
{
    int kbps;
    quint8 timing0;
    quint8 timing1;
};

constexpr CanBitTiming kCanBitTimings[] = {
    {10, 0x31, 0x1C},  {20, 0x18, 0x1C},   {33, 0x09, 0x6F},  {40, 0x87, 0xFF},  {50, 0x09, 0x1C},
    {66, 0x04, 0x6F},  {80, 0x83, 0xFF},   {83, 0x03, 0x6F},  {100, 0x04, 0x1C}, {125, 0x03, 0x1C},
    {200, 0x81, 0xFA}, {250, 0x01, 0x1C},  {400, 0x80, 0xFA}, {500, 0x00, 0x1C}, {666, 0x80, 0xB6},
    {800, 0x00, 0x16}, {1000, 0x00, 0x14},
};

// Null when the rate has no row.
inline const CanBitTiming *canBitTimingForRate(int kbps)
{
    for (const CanBitTiming &row : kCanBitTimings) {
        if (row.kbps == kbps)
            return &row;
    }
    return nullptr;
}

// 0 when the register pair has no row.
inline int canRateForTiming(quint8 timing0, quint8 timing1)
{
    for (const CanBitTiming &row : kCanBitTimings) {
        if (row.timing0 == timing0 && row.timing1 == timing1)
            return row.kbps;
    }
    return 0;
}
