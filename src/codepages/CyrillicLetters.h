#pragma once

#include <array>
#include <cstdint>

#include "codepages/CodePage.h"

namespace qts {

// One letter of the Russian alphabet and its code in each of the three code pages.
struct CyrillicLetter {
    char32_t letter;
    std::uint8_t cp866;
    std::uint8_t windows1251;
    std::uint8_t koi8r;

    constexpr std::uint8_t codeIn(CodePage page) const noexcept {
        switch (page) {
        case CodePage::Cp866: return cp866;
        case CodePage::Windows1251: return windows1251;
        case CodePage::Koi8R: return koi8r;
        case CodePage::Utf8: break;
        }
        return cp866;
    }
};

// The 66 letters, А to Я with Ё and а to я with ё: the whole content of the byte maps.
// Every other byte value is left alone by every conversion.
inline constexpr std::array<CyrillicLetter, 66> cyrillicLetters{{
    {U'А', 128, 192, 225}, {U'а', 160, 224, 193},
    {U'Б', 129, 193, 226}, {U'б', 161, 225, 194},
    {U'В', 130, 194, 247}, {U'в', 162, 226, 215},
    {U'Г', 131, 195, 231}, {U'г', 163, 227, 199},
    {U'Д', 132, 196, 228}, {U'д', 164, 228, 196},
    {U'Е', 133, 197, 229}, {U'е', 165, 229, 197},
    {U'Ё', 240, 168, 179}, {U'ё', 241, 184, 163},
    {U'Ж', 134, 198, 246}, {U'ж', 166, 230, 214},
    {U'З', 135, 199, 250}, {U'з', 167, 231, 218},
    {U'И', 136, 200, 233}, {U'и', 168, 232, 201},
    {U'Й', 137, 201, 234}, {U'й', 169, 233, 202},
    {U'К', 138, 202, 235}, {U'к', 170, 234, 203},
    {U'Л', 139, 203, 236}, {U'л', 171, 235, 204},
    {U'М', 140, 204, 237}, {U'м', 172, 236, 205},
    {U'Н', 141, 205, 238}, {U'н', 173, 237, 206},
    {U'О', 142, 206, 239}, {U'о', 174, 238, 207},
    {U'П', 143, 207, 240}, {U'п', 175, 239, 208},
    {U'Р', 144, 208, 242}, {U'р', 224, 240, 210},
    {U'С', 145, 209, 243}, {U'с', 225, 241, 211},
    {U'Т', 146, 210, 244}, {U'т', 226, 242, 212},
    {U'У', 147, 211, 245}, {U'у', 227, 243, 213},
    {U'Ф', 148, 212, 230}, {U'ф', 228, 244, 198},
    {U'Х', 149, 213, 232}, {U'х', 229, 245, 200},
    {U'Ц', 150, 214, 227}, {U'ц', 230, 246, 195},
    {U'Ч', 151, 215, 254}, {U'ч', 231, 247, 222},
    {U'Ш', 152, 216, 251}, {U'ш', 232, 248, 219},
    {U'Щ', 153, 217, 253}, {U'щ', 233, 249, 221},
    {U'Ъ', 154, 218, 255}, {U'ъ', 234, 250, 223},
    {U'Ы', 155, 219, 249}, {U'ы', 235, 251, 217},
    {U'Ь', 156, 220, 248}, {U'ь', 236, 252, 216},
    {U'Э', 157, 221, 252}, {U'э', 237, 253, 220},
    {U'Ю', 158, 222, 224}, {U'ю', 238, 254, 192},
    {U'Я', 159, 223, 241}, {U'я', 239, 255, 209},
}};

} // namespace qts
