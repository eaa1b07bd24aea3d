// Identifiers of the older connectors that installed connectors replace,
// each written as its 32 hexadecimal digits without braces or dashes.
//
// These are configuration data: the installation supplies them (they are the
// identifiers under which the older releases kept a connector's folder area
// files), and this is the one place that holds them. The old connector
// identity table decides which installed connector each one belongs to.
#pragma once

namespace cu {

inline constexpr const char OLDID_1_NOTES[] = "D34F7DAFA0E94ABFB76BCD7333A1928E";
inline constexpr const char OLDID_1_HANDHELD[] = "F6C18934972440C496922FBF99A2ABE6";
inline constexpr const char OLDID_1_POCKETPC[] = "2CEEF60E841644CC866EC898A5FAF189";
inline constexpr const char OLDID_1_GROUPWISE[] = "8467E4CFD9D741FAA94185E8302643D3";
inline constexpr const char OLDID_1_OEXPRESS[] = "39771CBE731F432DBCD606ECAF307E7D";
inline constexpr const char OLDID_1_OUTLOOK[] = "26E968C50F03462A974032188CA69618";
inline constexpr const char OLDID_1_NOTES4[] = "47C5A5EDADA24135B6D387E572059908";

inline constexpr const char OLDID_2_NOTES[] = "311CF444B340481CAC17D813BE68B0C8";
inline constexpr const char OLDID_2_HANDHELD[] = "6890EF90B28C45309A1CAD3D54114A16";
inline constexpr const char OLDID_2_POCKETPC[] = "CB1DC5D14A7B4B278F046AF4C8836E6D";
inline constexpr const char OLDID_2_GROUPWISE[] = "DA94411029D94340B11976341E1BCA94";
inline constexpr const char OLDID_2_OEXPRESS[] = "443B9EF2EFB042C0B4C385022FC47957";
inline constexpr const char OLDID_2_OUTLOOK[] = "0BE986DFC52249DDA1C0713682FE72C2";
inline constexpr const char OLDID_2_NOTES4[] = "4862C8AA18B4416FBD1A233911DB9AE5";

inline constexpr const char OLDID_3_OUTLOOK[] = "CE891482631F42EEAB61692DEE232C30";
inline constexpr const char OLDID_3_GROUPWISE[] = "EEF2F286FA07421F8D529C898C164BE7";
inline constexpr const char OLDID_3_POCKETPC[] = "44E22D69E76D4EC78B03AC259409D0E7";

inline constexpr const char OLDID_4_OUTLOOK[] = "8184D1F9BF99474B9B2805E85730292F";
inline constexpr const char OLDID_4_GROUPWISE[] = "9BFA08C8F7194A53B34264BDC7DB5E1E";
inline constexpr const char OLDID_4_POCKETPC[] = "8333D12741A24B8BBCB4B869FC2EB4CD";

inline constexpr const char OLDID_5_GROUPWISE[] = "22CE64EC311547888E9BA218C936BF46";
// Stands in groups 5 and 6.
inline constexpr const char OLDID_5_OEXPRESS[] = "DCF6AD4126F743BA9D9BBF3550F6D4BF";

inline constexpr const char OLDID_6_SAMPLE[] = "1396704DFB124462BF32E8C6F8407F2D";
inline constexpr const char OLDID_6_NOTES[] = "107372F1FE734F5B9E3710052E7AE717";
inline constexpr const char OLDID_6_DESKTOP[] = "FD1687FB50A841DA992DDA92B335520D";
inline constexpr const char OLDID_6_HANDHELD[] = "1073203B2BB34CAF9CE03F98CBE9B024";
inline constexpr const char OLDID_6_ORGANIZER5[] = "7CCE668465E74BCFA0379D9754C8DDFF";
inline constexpr const char OLDID_6_ORGANIZER6[] = "3280771B2E204E23B7183EA742D4E2EF";

inline constexpr const char OLDID_7_GROUPWISE[] = "FE2AB198D5B74539884B65B79F9E15A9";
inline constexpr const char OLDID_7_OUTLOOK[] = "FB8609781419476BB56CFA550C1609EC";
inline constexpr const char OLDID_7_ORGANIZER5[] = "3B0086071ACB43D19DFA2EF7912033AE";
inline constexpr const char OLDID_7_ORGANIZER6[] = "ED5D3FEE105B4925B0E6811D4A448FF0";
inline constexpr const char OLDID_7_GWMAIL[] = "31FBF46B5C7A4DA2A4BEB75844C75A5F";
inline constexpr const char OLDID_7_NOTES4[] = "67BA89D6081E41B080937544388E733B";
inline constexpr const char OLDID_7_CONTACT[] = "91A3DC712C9F4A87B20718968510FA91";

} // namespace cu
