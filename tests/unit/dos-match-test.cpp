// DOS's wildcard rule for the scenery pattern, as systems other than DOS apply it.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/platform.h"

namespace {

struct name_case {
    const char* name;
    bool matches;
};

class SceneryName : public testing::TestWithParam<name_case> {};

// A test's name: the file name with every character other than a letter or a
// digit as "_", and the case's place in the list, which keeps names apart.
std::string readable_name(const testing::TestParamInfo<name_case>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return (name.empty() ? "empty" : name) + "_" + std::to_string(info.index);
}

TEST_P(SceneryName, FollowsTheRule) {
    EXPECT_EQ(dos_name_matches("?\?\?-qvn?.bgl", GetParam().name), GetParam().matches) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, SceneryName,
    testing::Values(
        // 7- and 8-character bases
        name_case{"ABC-QVN1.BGL", true}, name_case{"ABC-QVN.BGL", true}, name_case{"ABC-QVN3.BGL", true},
        name_case{"!#$-QVN_.BGL", true},
        // lower and mixed case
        name_case{"abc-qvn1.bgl", true}, name_case{"Abc-Qvn1.Bgl", true}, name_case{"abc-QVN.bgl", true},
        // bases of the wrong shape
        name_case{"AB-QVN1.BGL", false}, name_case{"ABCD-QVN.BGL", false}, name_case{"ABC-QVX1.BGL", false},
        name_case{"ABC-QVN12.BGL", false}, name_case{"ABCQVN1.BGL", false}, name_case{"ABC_QVN1.BGL", false},
        // missing, shorter or longer extension
        name_case{"ABC-QVN1", false}, name_case{"ABC-QVN1.", false}, name_case{"ABC-QVN1.BG", false},
        name_case{"ABC-QVN1.BGLX", false}, name_case{"ABC-QVN1.BGX", false},
        // points where DOS has none
        name_case{"ABC-QVN1.BGL.BGL", false}, name_case{"ABC-QVN1.BGL.", false}, name_case{"AB.-QVN1.BGL", false}, name_case{"A.C-QVN1.BGL", false},
        name_case{".BGL", false}, name_case{"", false}, name_case{"qvn.vis", false}, name_case{"QVN.VIS", false},
        // characters DOS does not hold in a name, where the pattern has '?'
        name_case{"ABC-QVN\n.BGL", false}, name_case{"A\tC-QVN1.BGL", false}, name_case{"\x01" "BC-QVN.BGL", false},
        name_case{"ABC-QVN\x1f.BGL", false},
        name_case{"ABC-QVN\x7f.BGL", false}, name_case{"AB -QVN1.BGL", false}, name_case{"ABC-QVN*.BGL", false},
        name_case{"ABC-QVN?.BGL", false}, name_case{"A\"C-QVN.BGL", false}, name_case{"A+C-QVN.BGL", false},
        name_case{"A,C-QVN.BGL", false}, name_case{"A:C-QVN.BGL", false}, name_case{"A;C-QVN.BGL", false},
        name_case{"A<C-QVN.BGL", false}, name_case{"A=C-QVN.BGL", false}, name_case{"A>C-QVN.BGL", false},
        name_case{"A[C-QVN.BGL", false}, name_case{"A\\C-QVN.BGL", false}, name_case{"A]C-QVN.BGL", false},
        name_case{"A|C-QVN.BGL", false}, name_case{"A/C-QVN.BGL", false},
        // every other printable character, and the bytes above 0x7F, DOS holds
        name_case{"~!@-QVN#.BGL", true}, name_case{"{}'-QVN`.BGL", true}, name_case{"\x80\xe9\xff-QVN.BGL", true}),
    readable_name);

TEST(DosName, QuestionMarkMatchesThePadOfShortParts) {
    EXPECT_TRUE(dos_name_matches("AB?.C??", "AB.C"));
    EXPECT_TRUE(dos_name_matches("AB?.C??", "ABX.CDE"));
    EXPECT_FALSE(dos_name_matches("AB?.C??", "ABXY.C"));
    EXPECT_TRUE(dos_name_matches("????????.???", "A"));
}

}  // namespace
