// A certificate made for the tests (openssl req -x509, P-256) and its fingerprints as
// `openssl x509 -fingerprint` prints them: a known answer for the fingerprint check, and a
// certificate no peer connection of the tests presents.
#pragma once

namespace vennari::webrtc::test {

inline const char* kTestCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBizCCATGgAwIBAgIUFYFML/9gV1kiLeV7tDYy5JCyNLMwCgYIKoZIzj0EAwIw\n"
    "GzEZMBcGA1UEAwwQZmluZ2VycHJpbnQtdGVzdDAeFw0yNjEyMjcyMzQzMzlaFw0z\n"
    "NjEyMjQyMzQzMzlaMBsxGTAXBgNVBAMMEGZpbmdlcnByaW50LXRlc3QwWTATBgcq\n"
    "hkjOPQIBBggqhkjOPQMBBwNCAATinrICK4aNke6Skl/8sZoILi1xoKaMoY+8JMME\n"
    "RDD1fyr77NHDqGOLrR70TwwIzJiKgjVEiG/0C2NQMfbhRje0o1MwUTAdBgNVHQ4E\n"
    "FgQUGYzBOzIN+mR3dSOAESozQQPQGR8wHwYDVR0jBBgwFoAUGYzBOzIN+mR3dSOA\n"
    "ESozQQPQGR8wDwYDVR0TAQH/BAUwAwEB/zAKBggqhkjOPQQDAgNIADBFAiBvffNA\n"
    "2J70rBXzbcJSanwAkDCziNYxCNDjO0QnFfecPQIhANN1SojpusizxbxrXvSAgKOb\n"
    "2NWOaAdR1DtlcyFuz72d\n"
    "-----END CERTIFICATE-----\n";
inline const char* kTestSha1 = "9E:65:78:F7:77:40:3B:41:80:8C:FD:36:D6:32:41:63:3B:A3:3B:01";
inline const char* kTestSha224 =
    "27:2A:08:AE:C2:5C:86:DA:31:5B:73:B5:DC:11:62:83:82:9F:0A:C2:F8:2E:DD:EC:79:30:84:A6";
inline const char* kTestSha256 =
    "E5:CC:1E:AA:0A:1C:D7:C6:CC:B7:E7:04:66:94:F1:B2:A5:ED:67:08:60:B4:14:12:C9:27:65:81:4A:86:76:"
    "B8";
inline const char* kTestSha384 =
    "5D:D7:A9:E3:F8:6B:52:9F:9F:02:72:24:E9:DA:08:9B:0B:53:2A:44:81:32:63:58:06:57:BD:F7:90:88:E2:"
    "FB:76:E7:B0:0D:89:66:F2:90:26:E2:7D:D8:05:2E:C1:95";
inline const char* kTestSha512 =
    "71:C2:F8:49:2B:49:FF:D2:E1:4C:D5:85:DE:CD:EF:93:57:77:06:B8:DD:E8:A4:20:A9:FF:50:70:81:B5:EF:"
    "AE:C3:D6:03:A9:F8:E8:A4:99:09:0E:21:AA:52:71:E4:54:11:73:99:91:BF:0F:C6:F7:13:01:26:4A:1F:A5:"
    "18:6A";
inline const char* kTestMd5 = "D3:EA:9B:A5:45:E3:10:C6:8D:75:C4:FF:A7:24:FE:ED";

}  // namespace vennari::webrtc::test
