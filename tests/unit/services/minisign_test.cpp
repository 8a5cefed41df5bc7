#include <gtest/gtest.h>

#include <span>

#include "services/updater/minisign_file.h"
#include "services/updater/signature.h"
#include "unit/services/updater_test_support.h"

namespace velko::updater {
namespace {

using Json = nlohmann::json;

std::span<const uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

Status verify(std::string_view content, const std::string& signature_text, const std::string& key_text,
              std::string_view announced = "0.1.29", bool require_signed_version = false) {
    return verify_update_signature(bytes_of(content), signature_text, key_text, announced, require_signed_version);
}

TEST(Base64, OnlyCanonicalStandardBase64Decodes) {
    struct Case {
        const char* text;
        const char* decoded;  // nullptr: refused
    };
    const Case cases[] = {
        {"", ""},          {"QQ==", "A"},    {"QUI=", "AB"},   {"QUJD", "ABC"},  {"QR==", nullptr},
        {"QUJ=", nullptr}, {"QQ", nullptr},  {"QQ=", nullptr}, {"QQ===", nullptr}, {"QUJD====", nullptr},
        {"QUJD\n", nullptr}, {"QU JD", nullptr}, {"-_8=", nullptr}, {"Q===", nullptr}, {"=QQ=", nullptr},
    };
    for (const Case& c : cases) {
        Result<std::vector<uint8_t>> decoded = decode_base64_strict(c.text);
        if (c.decoded) {
            ASSERT_TRUE(decoded) << c.text;
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.decoded) << c.text;
        } else {
            EXPECT_FALSE(decoded) << c.text;
        }
    }
}

// The published vectors: minisign's own release key and signatures over "test".
class MinisignVectors : public ::testing::Test {
protected:
    static Json vectors() {
        return Json::parse(test::read_file(std::string(VELKO_TESTDATA_DIR) + "/minisign/minisign-vectors.json"));
    }
    Json m_vectors = vectors();
    std::string m_key_text = test::to_base64(m_vectors["public_key"]["minisign.pub"].get<std::string>());
};

TEST_F(MinisignVectors, ValidSignaturesVerify) {
    for (const Json& vector : m_vectors["vectors"]) {
        std::string file = vector["minisig_file"];
        Result<MinisignSignature> read = read_minisign_signature(file);
        ASSERT_TRUE(read) << vector["name"];
        EXPECT_EQ(read->trusted_comment, vector["decoded"]["trusted_comment"].get<std::string>());
        EXPECT_EQ(read->algorithm, vector["decoded"]["sig_alg"] == "ED" ? SignatureAlgorithm::Prehashed
                                                                       : SignatureAlgorithm::Legacy);
        Status verified = verify(m_vectors["message_utf8"].get<std::string>(), test::to_base64(file), m_key_text);
        EXPECT_TRUE(verified) << vector["name"] << ": " << (verified ? "" : verified.error().message);
    }
}

TEST_F(MinisignVectors, TamperedVariantsFail) {
    for (const Json& negative : m_vectors["negative"]) {
        Status verified = verify(negative["message_utf8"].get<std::string>(),
                                 test::to_base64(negative["minisig_file"].get<std::string>()), m_key_text);
        EXPECT_FALSE(verified) << negative["description"];
    }
}

TEST_F(MinisignVectors, AnotherKeyIdIsRefusedBeforeAnyEd25519Check) {
    for (const Json& negative : m_vectors["negative"]) {
        if (negative["observed_here"] != "key id mismatch") continue;
        Status verified = verify(negative["message_utf8"].get<std::string>(),
                                 test::to_base64(negative["minisig_file"].get<std::string>()), m_key_text);
        ASSERT_FALSE(verified);
        EXPECT_EQ(verified.error().message, "the update is signed with another key");
    }
}

TEST_F(MinisignVectors, PublicKeyFile) {
    Result<MinisignPublicKey> key = read_minisign_public_key(m_vectors["public_key"]["minisign.pub"].get<std::string>());
    ASSERT_TRUE(key);
    const uint8_t expected_id[] = {0x1f, 0xe8, 0xb4, 0x42, 0x18, 0x0f, 0x62, 0xe7};
    EXPECT_TRUE(std::equal(key->key_id.begin(), key->key_id.end(), expected_id));
    EXPECT_EQ(key->key[0], 0x79);
    EXPECT_EQ(key->key[31], 0xb7);
}

struct ReaderCase {
    const char* what;
    std::string file;
    bool valid;
};

TEST(MinisignFiles, SignatureFileForms) {
    const std::string file = test::trusted_key().sign_file("content", "timestamp:1", test::SignMode::Prehashed);
    auto lines = [&] {
        std::vector<std::string> out;
        std::string rest = file;
        for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1)) {
            out.push_back(rest.substr(0, end));
        }
        return out;
    }();
    ASSERT_EQ(lines.size(), 4u);
    auto join = [](std::vector<std::string> parts, const std::string& end) {
        std::string out;
        for (const std::string& part : parts) out += part + end;
        return out;
    };
    std::string bad_algorithm = lines[1];
    bad_algorithm[1] = 'X';  // "RU..." becomes "RX...": another algorithm name
    const ReaderCase cases[] = {
        {"as written", file, true},
        {"carriage returns", join(lines, "\r\n"), true},
        {"no final line feed", file.substr(0, file.size() - 1), true},
        {"three lines", join({lines[0], lines[1], lines[2]}, "\n"), false},
        {"a fifth line", file + "extra\n", false},
        {"an empty fifth line", file + "\n", false},
        {"no untrusted prefix", join({"comment", lines[1], lines[2], lines[3]}, "\n"), false},
        {"no trusted prefix", join({lines[0], lines[1], "comment: x", lines[3]}, "\n"), false},
        {"unknown algorithm", join({lines[0], bad_algorithm, lines[2], lines[3]}, "\n"), false},
        {"short global signature", join({lines[0], lines[1], lines[2], lines[3].substr(4)}, "\n"), false},
        {"signature line not base64", join({lines[0], "!!!!", lines[2], lines[3]}, "\n"), false},
        {"a bare carriage return", join({lines[0], lines[1] + "\r\r", lines[2], lines[3]}, "\n"), false},
    };
    for (const ReaderCase& c : cases) EXPECT_EQ(bool(read_minisign_signature(c.file)), c.valid) << c.what;
}

TEST(MinisignFiles, PublicKeyFileForms) {
    const std::string file = test::trusted_key().public_key_file();
    size_t split = file.find('\n');
    std::string comment = file.substr(0, split);
    std::string key = file.substr(split + 1, file.size() - split - 2);
    std::string signature_algorithm = key;
    signature_algorithm[1] = 'U';  // "RW..." becomes "RU...": "ED" is no key algorithm
    const ReaderCase cases[] = {
        {"as written", file, true},
        {"carriage returns", comment + "\r\n" + key + "\r\n", true},
        {"no final line feed", comment + "\n" + key, true},
        {"key line alone", key + "\n", false},
        {"a third line", file + "x\n", false},
        {"no untrusted prefix", "minisign public key\n" + key + "\n", false},
        {"ED algorithm", comment + "\n" + signature_algorithm + "\n", false},
        {"short key", comment + "\n" + key.substr(0, 52) + "\n", false},
    };
    for (const ReaderCase& c : cases) EXPECT_EQ(bool(read_minisign_public_key(c.file)), c.valid) << c.what;
}

TEST(MinisignFiles, OuterTextMustBeCanonicalBase64OfUtf8) {
    const std::string file = test::trusted_key().sign_file("content", "timestamp:1", test::SignMode::Prehashed);
    EXPECT_TRUE(decode_signature_text(test::to_base64(file)));
    EXPECT_FALSE(decode_signature_text(test::to_base64(file) + "\n"));
    EXPECT_FALSE(decode_signature_text(file));
    // A lone byte that is not UTF-8. (Built by appending: GCC 12 at -O3 warns falsely about
    // an insertion into the middle.)
    const std::size_t at = file.find("timestamp");
    std::string latin1 = file.substr(0, at) + "\xE9" + file.substr(at);
    EXPECT_FALSE(decode_signature_text(test::to_base64(latin1)));
    std::string utf8 = file;
    utf8.insert(file.find("signature from"), "\xC3\xA9 ");
    EXPECT_TRUE(decode_signature_text(test::to_base64(utf8)));

    EXPECT_TRUE(decode_public_key_text(test::trusted_key().public_key_text()));
    EXPECT_FALSE(decode_public_key_text(test::trusted_key().public_key_file()));
}

// Signatures made here by the minisign tool, in both algorithms.
struct SignedCase {
    const char* trusted_comment;
    const char* announced;
    bool require_signed_version;
    bool accepted;
};

class ToolSignatures : public ::testing::TestWithParam<test::SignMode> {};

TEST_P(ToolSignatures, SignedVersionRule) {
    const SignedCase cases[] = {
        {"timestamp:1700000000\tversion:v0.1.29", "0.1.29", false, true},
        {"timestamp:1700000000\tversion:v0.1.29", "0.1.30", false, false},
        {"timestamp:1700000000\tfile:velko.exe", "0.1.29", false, true},
        {"timestamp:1700000000\tfile:velko.exe", "0.1.29", true, false},
        {"version:0.1.29", "0.1.29", true, true},
        {"version:vv0.1.29", "0.1.29", false, true},
        {"timestamp:1\tversion: 0.1.29", "0.1.29", false, false},
        {"timestamp:1\tversion:0.1.29+build.1", "0.1.29", false, false},
        {"timestamp:1\tversion:0.1.29+build.1", "0.1.29+build.1", false, true},
        {"timestamp:1\tversion:0.1.29-rc.1", "0.1.29", false, false},
        {"version:0.1.29\tversion:0.1.30", "0.1.30", false, false},
        {"file:x version:0.1.30\tversion:0.1.29", "0.1.29", false, true},
        {"timestamp:1\tversion:latest", "latest", false, true},
        {"timestamp:1\tversion:latest", "0.1.29", false, false},
        {"timestamp:1\tversions:0.1.30", "0.1.29", false, true},
    };
    const std::string content = "MZ installer bytes";
    for (const SignedCase& c : cases) {
        std::string signature = test::trusted_key().sign(content, c.trusted_comment, GetParam());
        Status verified = verify(content, signature, test::trusted_key().public_key_text(), c.announced,
                                 c.require_signed_version);
        EXPECT_EQ(bool(verified), c.accepted) << c.trusted_comment << " / " << c.announced;
    }
}

TEST_P(ToolSignatures, ATamperedByteFails) {
    std::string content = test::fixture("installer.exe");
    std::string signature = test::trusted_key().sign(content, "timestamp:1\tversion:0.1.29", GetParam());
    const std::string key = test::trusted_key().public_key_text();
    ASSERT_TRUE(verify(content, signature, key));
    for (size_t at : {size_t{0}, content.size() / 2, content.size() - 1}) {
        std::string tampered = content;
        tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
        EXPECT_FALSE(verify(tampered, signature, key)) << at;
    }
    EXPECT_FALSE(verify(content + "x", signature, key));
    EXPECT_FALSE(verify(content.substr(1), signature, key));
}

TEST_P(ToolSignatures, AnotherKeyIsRefusedByItsKeyId) {
    std::string signature = test::other_key().sign("content", "timestamp:1", GetParam());
    Status verified = verify("content", signature, test::trusted_key().public_key_text());
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message, "the update is signed with another key");
}

TEST_P(ToolSignatures, AnAlteredTrustedCommentFailsTheGlobalSignature) {
    std::string file = test::trusted_key().sign_file("content", "timestamp:1\tversion:0.1.29", GetParam());
    file.replace(file.find("version:0.1.29"), 14, "version:0.1.30");
    Status verified = verify("content", test::to_base64(file), test::trusted_key().public_key_text(), "0.1.30");
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().message, "the signature's trusted comment does not verify");
}

TEST_P(ToolSignatures, CarriageReturnLineEndsVerify) {
    std::string file = test::trusted_key().sign_file("content", "timestamp:1\tversion:0.1.29", GetParam());
    std::string crlf;
    for (char c : file) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(verify("content", test::to_base64(crlf), test::trusted_key().public_key_text()));
}

TEST_P(ToolSignatures, EmptyContent) {
    std::string signature = test::trusted_key().sign("", "timestamp:1", GetParam());
    EXPECT_TRUE(verify("", signature, test::trusted_key().public_key_text()));
    EXPECT_FALSE(verify(std::string_view("\0", 1), signature, test::trusted_key().public_key_text()));
}

INSTANTIATE_TEST_SUITE_P(BothAlgorithms, ToolSignatures,
                         ::testing::Values(test::SignMode::Prehashed, test::SignMode::Legacy),
                         [](const auto& param_info) { return param_info.param == test::SignMode::Prehashed ? "ED" : "Ed"; });

TEST(ChunkHashing, TheDigestOfChunksIsTheDigestOfTheWhole) {
    std::string content(300'000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + (i >> 9));
    Blake2bDigest whole = blake2b_512(bytes_of(content));
    for (size_t chunk : {size_t{1}, size_t{127}, size_t{128}, size_t{129}, size_t{65536}, content.size()}) {
        ContentHasher hasher;
        for (size_t at = 0; at < content.size(); at += chunk) {
            hasher.update(bytes_of(std::string_view(content).substr(at, chunk)));
        }
        EXPECT_EQ(hasher.finish(), whole) << chunk;
    }
    std::string signature = test::trusted_key().sign(content, "timestamp:1");
    EXPECT_TRUE(verify_update_signature(bytes_of(content), whole, signature, test::trusted_key().public_key_text(),
                                        "0.1.29", false));
    // A digest that belongs to other content fails like other content would.
    Blake2bDigest wrong = whole;
    wrong[0] ^= 1;
    EXPECT_FALSE(verify_update_signature(bytes_of(content), wrong, signature, test::trusted_key().public_key_text(),
                                         "0.1.29", false));
    EXPECT_TRUE(signature_is_prehashed(signature));
    EXPECT_FALSE(signature_is_prehashed(test::trusted_key().sign(content, "timestamp:1", test::SignMode::Legacy)));
    EXPECT_FALSE(signature_is_prehashed("not base64"));
}

}  // namespace
}  // namespace velko::updater
