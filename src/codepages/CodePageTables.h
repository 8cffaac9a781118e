#pragma once

#include <array>

namespace qts {

// The entry of a byte that a code page leaves without a character (98h of Windows-1251).
inline constexpr char32_t noCharacter = 0;

// The characters of bytes 80h-FFh of each single-byte code page; bytes 00h-7Fh are ASCII
// in all three. These tables are the one source of every map, glyph and text the program
// derives from a code page.

// CP866
inline constexpr std::array<char32_t, 128> cp866High{{
    /* 8x */ U'\u0410', U'\u0411', U'\u0412', U'\u0413', U'\u0414', U'\u0415', U'\u0416', U'\u0417',
             U'\u0418', U'\u0419', U'\u041A', U'\u041B', U'\u041C', U'\u041D', U'\u041E', U'\u041F',
    /* 9x */ U'\u0420', U'\u0421', U'\u0422', U'\u0423', U'\u0424', U'\u0425', U'\u0426', U'\u0427',
             U'\u0428', U'\u0429', U'\u042A', U'\u042B', U'\u042C', U'\u042D', U'\u042E', U'\u042F',
    /* Ax */ U'\u0430', U'\u0431', U'\u0432', U'\u0433', U'\u0434', U'\u0435', U'\u0436', U'\u0437',
             U'\u0438', U'\u0439', U'\u043A', U'\u043B', U'\u043C', U'\u043D', U'\u043E', U'\u043F',
    /* Bx */ U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
             U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    /* Cx */ U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
             U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    /* Dx */ U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
             U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    /* Ex */ U'\u0440', U'\u0441', U'\u0442', U'\u0443', U'\u0444', U'\u0445', U'\u0446', U'\u0447',
             U'\u0448', U'\u0449', U'\u044A', U'\u044B', U'\u044C', U'\u044D', U'\u044E', U'\u044F',
    /* Fx */ U'\u0401', U'\u0451', U'\u0404', U'\u0454', U'\u0407', U'\u0457', U'\u040E', U'\u045E',
             U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u2116', U'\u00A4', U'\u25A0', U'\u00A0',
}};

// Windows-1251
inline constexpr std::array<char32_t, 128> windows1251High{{
    /* 8x */ U'\u0402', U'\u0403', U'\u201A', U'\u0453', U'\u201E', U'\u2026', U'\u2020', U'\u2021',
             U'\u20AC', U'\u2030', U'\u0409', U'\u2039', U'\u040A', U'\u040C', U'\u040B', U'\u040F',
    /* 9x */ U'\u0452', U'\u2018', U'\u2019', U'\u201C', U'\u201D', U'\u2022', U'\u2013', U'\u2014',
             noCharacter, U'\u2122', U'\u0459', U'\u203A', U'\u045A', U'\u045C', U'\u045B', U'\u045F',
    /* Ax */ U'\u00A0', U'\u040E', U'\u045E', U'\u0408', U'\u00A4', U'\u0490', U'\u00A6', U'\u00A7',
             U'\u0401', U'\u00A9', U'\u0404', U'\u00AB', U'\u00AC', U'\u00AD', U'\u00AE', U'\u0407',
    /* Bx */ U'\u00B0', U'\u00B1', U'\u0406', U'\u0456', U'\u0491', U'\u00B5', U'\u00B6', U'\u00B7',
             U'\u0451', U'\u2116', U'\u0454', U'\u00BB', U'\u0458', U'\u0405', U'\u0455', U'\u0457',
    /* Cx */ U'\u0410', U'\u0411', U'\u0412', U'\u0413', U'\u0414', U'\u0415', U'\u0416', U'\u0417',
             U'\u0418', U'\u0419', U'\u041A', U'\u041B', U'\u041C', U'\u041D', U'\u041E', U'\u041F',
    /* Dx */ U'\u0420', U'\u0421', U'\u0422', U'\u0423', U'\u0424', U'\u0425', U'\u0426', U'\u0427',
             U'\u0428', U'\u0429', U'\u042A', U'\u042B', U'\u042C', U'\u042D', U'\u042E', U'\u042F',
    /* Ex */ U'\u0430', U'\u0431', U'\u0432', U'\u0433', U'\u0434', U'\u0435', U'\u0436', U'\u0437',
             U'\u0438', U'\u0439', U'\u043A', U'\u043B', U'\u043C', U'\u043D', U'\u043E', U'\u043F',
    /* Fx */ U'\u0440', U'\u0441', U'\u0442', U'\u0443', U'\u0444', U'\u0445', U'\u0446', U'\u0447',
             U'\u0448', U'\u0449', U'\u044A', U'\u044B', U'\u044C', U'\u044D', U'\u044E', U'\u044F',
}};

// KOI8-R
inline constexpr std::array<char32_t, 128> koi8rHigh{{
    /* 8x */ U'\u2500', U'\u2502', U'\u250C', U'\u2510', U'\u2514', U'\u2518', U'\u251C', U'\u2524',
             U'\u252C', U'\u2534', U'\u253C', U'\u2580', U'\u2584', U'\u2588', U'\u258C', U'\u2590',
    /* 9x */ U'\u2591', U'\u2592', U'\u2593', U'\u2320', U'\u25A0', U'\u2219', U'\u221A', U'\u2248',
             U'\u2264', U'\u2265', U'\u00A0', U'\u2321', U'\u00B0', U'\u00B2', U'\u00B7', U'\u00F7',
    /* Ax */ U'\u2550', U'\u2551', U'\u2552', U'\u0451', U'\u2553', U'\u2554', U'\u2555', U'\u2556',
             U'\u2557', U'\u2558', U'\u2559', U'\u255A', U'\u255B', U'\u255C', U'\u255D', U'\u255E',
    /* Bx */ U'\u255F', U'\u2560', U'\u2561', U'\u0401', U'\u2562', U'\u2563', U'\u2564', U'\u2565',
             U'\u2566', U'\u2567', U'\u2568', U'\u2569', U'\u256A', U'\u256B', U'\u256C', U'\u00A9',
    /* Cx */ U'\u044E', U'\u0430', U'\u0431', U'\u0446', U'\u0434', U'\u0435', U'\u0444', U'\u0433',
             U'\u0445', U'\u0438', U'\u0439', U'\u043A', U'\u043B', U'\u043C', U'\u043D', U'\u043E',
    /* Dx */ U'\u043F', U'\u044F', U'\u0440', U'\u0441', U'\u0442', U'\u0443', U'\u0436', U'\u0432',
             U'\u044C', U'\u044B', U'\u0437', U'\u0448', U'\u044D', U'\u0449', U'\u0447', U'\u044A',
    /* Ex */ U'\u042E', U'\u0410', U'\u0411', U'\u0426', U'\u0414', U'\u0415', U'\u0424', U'\u0413',
             U'\u0425', U'\u0418', U'\u0419', U'\u041A', U'\u041B', U'\u041C', U'\u041D', U'\u041E',
    /* Fx */ U'\u041F', U'\u042F', U'\u0420', U'\u0421', U'\u0422', U'\u0423', U'\u0416', U'\u0412',
             U'\u042C', U'\u042B', U'\u0417', U'\u0428', U'\u042D', U'\u0429', U'\u0427', U'\u042A',
}};

} // namespace qts
