// Case endings after numbers follow the number as it is read aloud.

#include <gtest/gtest.h>

#include "text/number_suffix.h"

namespace zrk::text {
namespace {

TEST(NumberSuffix, FollowsTheLastWordReadAloud) {
    struct Case {
        std::uint64_t n;
        const char* ablative;
        const char* dative;
    };
    const Case cases[] = {
        {0, "0'dan", "0'a"},                 // sıfır
        {1, "1'den", "1'e"},                 // bir
        {2, "2'den", "2'ye"},                // iki
        {3, "3'ten", "3'e"},                 // üç
        {4, "4'ten", "4'e"},                 // dört
        {5, "5'ten", "5'e"},                 // beş
        {6, "6'dan", "6'ya"},                // altı
        {7, "7'den", "7'ye"},                // yedi
        {8, "8'den", "8'e"},                 // sekiz
        {9, "9'dan", "9'a"},                 // dokuz
        {10, "10'dan", "10'a"},              // on
        {20, "20'den", "20'ye"},             // yirmi
        {30, "30'dan", "30'a"},              // otuz
        {40, "40'tan", "40'a"},              // kırk
        {50, "50'den", "50'ye"},             // elli
        {60, "60'tan", "60'a"},              // altmış
        {70, "70'ten", "70'e"},              // yetmiş
        {80, "80'den", "80'e"},              // seksen
        {90, "90'dan", "90'a"},              // doksan
        {100, "100'den", "100'e"},           // yüz
        {2500, "2500'den", "2500'e"},        // beş yüz
        {2523, "2523'ten", "2523'e"},        // yirmi üç
        {6000, "6000'den", "6000'e"},        // altı bin
        {40693, "40693'ten", "40693'e"},     // doksan üç
        {2681, "2681'den", "2681'e"},        // seksen bir
        {3000000, "3000000'dan", "3000000'a"},  // üç milyon
        {7000000000, "7000000000'dan", "7000000000'a"},  // yedi milyar
        {18000000000000000000u, "18000000000000000000'dan", "18000000000000000000'a"},  // on sekiz kentilyon
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withAblative(c.n), c.ablative) << c.n;
        EXPECT_EQ(withDative(c.n), c.dative) << c.n;
    }
}

}  // namespace
}  // namespace zrk::text
