// The configuration record of one DALV-54 board: one packed 15940-byte image
// that is at once the editor's model, the content of a .mc file and, section
// by section, what travels to and from the board. Every size and offset is
// asserted below, so a wrong byte cannot build.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "configdb/fixedstring.h"
#include "configdb/underlying.h"

namespace dalv::configdb {

// Multi-byte items are little-endian on disk and on the wire; the record is
// used in place, so the host must be little-endian too.
static_assert(std::endian::native == std::endian::little, "the record is little-endian");

// Section and command selector; the first byte of every section record.
enum class TField : std::uint8_t {
    BOARD_ = 0,
    CONFIGURATION_ = 1,
    SYSTEM_ = 2,
    NETWORK_ = 3,
    USERS_ = 4,
    USER1_ = 5,
    USER2_ = 6,
    USER3_ = 7,
    USER4_ = 8,
    INPUTS_ = 9,
    INPUT1_ = 10,
    INPUT2_ = 11,
    INPUT3_ = 12,
    INPUT4_ = 13,
    INPUT_ARM_ = 14,
    OUTPUTS_ = 15,
    OUTPUT1_ = 16,
    OUTPUT2_ = 17,
    OUTPUT3_ = 18,
    OUTPUT4_ = 19,
    IPCAMERAS_ = 20,
    IPCAMERA1_ = 21,
    IPCAMERA2_ = 22,
    IPCAMERA3_ = 23,
    IPCAMERA4_ = 24,
    IPCAMERA5_ = 25,
    IPCAMERA6_ = 26,
    IPCAMERA7_ = 27,
    IPCAMERA8_ = 28,
    ADEMCOS_ = 29,
    ADEMCO1_ = 30,
    ADEMCO2_ = 31,
    ADEMCO_EVENTS_ = 32,
    EVENTS_ = 33,
    DIRECT_COMMAND_ = 34,
    RESPONSE_ = 35,
    REQUEST_ = 36,
    GETREQUEST_ = 37,
    END_FIELD_ = 38,
    RESYNC_ = 126,
    RESTART_ = 127,
};

// Whether a byte read from a record or a frame is the one of section `f`.
constexpr bool names(std::uint8_t byte, TField f) { return byte == underlying(f); }

enum class t_EvType : std::uint8_t {
    TYPE_NONE = 0,
    TYPE_INPUT_OPEN = 1,
    TYPE_INPUT_CLOSE = 2,
    TYPE_OUT_ON = 3,
    TYPE_OUT_OFF = 4,
    TYPE_ACCESS = 5,
    TYPE_ENABLE = 6,
    TYPE_DISABLE = 7,
    TYPE_SEND = 8,
    TYPE_NOT_SEND = 9,
    TYPE_RECEIVED = 10,
    TYPE_NOT_RECEIVED = 11,
    TYPE_ADEMCO_ACK = 12,
    TYPE_ADEMCO_NAK = 13,
    TYPE_ADEMCO_NONE = 14,
    TYPE_ADEMCO_NOT_CONNECT = 15,
    TYPE_SNAPSHOT = 16,
    TYPE_FAIL_SNAPSHOT = 17,
};

enum class t_EvObj : std::uint8_t {
    OBJ_NONE = 0,
    OBJ_USER = 1,
    OBJ_ZONE = 2,
    OBJ_OUTPUT = 3,
    OBJ_PULUP = 4,
    OBJ_TIMER = 5,
    OBJ_NOTYFY = 6,
    OBJ_ADEMCO = 7,
    OBJ_IPCAMERA = 8,
    OBJ_PROGRAM = 9,
};

// Layout version a .mc file must carry, and the number of alarm event lines.
inline constexpr const char DBVER[] = "1.00";
inline constexpr int MAX_LISTA_EVENTI_ADEMCO = 5;

#pragma pack(push, 1)

struct TConfigRec {
    TField Field;
    FixedString<33> Name;
    FixedString<9> FileVer;
    std::uint8_t Tamper_int;
    std::uint8_t Spare_int[24];  // Spare1_int .. Spare24_int: kept and sent as they are
};

struct TSystemRec {
    TField Field;
    FixedString<33> Name;
    FixedString<9> System_FW_Ver;
    FixedString<9> System_HW_Ver;
    FixedString<65> Cloud;  // host name followed by ":443"
    FixedString<65> URL;
    FixedString<7> Token;
    std::uint8_t TimeZone_int;  // signed hour offset, two's complement
    std::uint8_t LegalTime_int;
};

struct TNetWorkRec {
    TField Field;
    FixedString<18> IpAdd;
    FixedString<18> NetMask;
    FixedString<18> GateWay;
    FixedString<18> Dns1;
    FixedString<18> Dns2;
    FixedString<33> UID;
    FixedString<33> USER;
    FixedString<33> PASSWORD;
    std::uint8_t Dhcp_int;
};

struct TUsersRec {
    TField Field;
    FixedString<33> Name;
    FixedString<7> Code;
    std::uint8_t Enable_In_1_int;
    std::uint8_t Enable_In_2_int;
    std::uint8_t Enable_In_3_int;
    std::uint8_t Enable_In_4_int;
    std::uint8_t Enable_In_arm_int;
    std::uint8_t Enable_Out_1_int;
    std::uint8_t Enable_Out_2_int;
    std::uint8_t Enable_Out_3_int;
    std::uint8_t Enable_Out_4_int;
};

struct TInputRec {
    TField Field;
    FixedString<33> Name;
    std::uint8_t Types_int;  // 0 NC, 1 NO
    std::uint8_t Excludable_int;
    std::uint8_t Push_int;
    std::uint8_t Snapshot_cam_int;  // bit k: snapshot from camera k + 1
    std::uint8_t CID_int;           // bit 0: receiver channel 1, bit 1: channel 2
    std::uint8_t AdemcoEv_int;      // index of the alarm event line
};

struct TOutputRec {
    TField Field;
    FixedString<33> Name;
    std::uint8_t Polarity_Int;  // 0 NORMAL, 1 REVERSED
    std::uint8_t Activable_int;
    std::uint16_t pulse_Int;  // seconds
    std::uint8_t Push_int;
};

struct TIPCameraRec {
    TField Field;
    FixedString<33> Name;
    FixedString<33> Model;
    FixedString<65> Url;
    FixedString<18> IpAdd;
    FixedString<7> Port;
    FixedString<33> User;
    FixedString<33> Password;
    std::uint8_t Auth_int;  // 0 NONE, 1 BASIC, 2 DIGEST
    std::uint8_t MaxSnapShot_int;
    std::uint8_t Push_int;
};

struct TCidParametersRec {
    TField Field;
    FixedString<33> Name;
    FixedString<17> IpAdd;
    FixedString<7> IdAccount;
    std::uint16_t Port_Int;
    std::uint8_t Tcp_Udp_Int;      // 0 TCP, 1 UDP
    std::uint8_t DC9_SIA_CID_Int;  // 0 DC9_SIA, 1 DC9_CID
};

struct TCidSia {
    FixedString<57> Stringa;
};

struct TCidEventsRec {
    TField Field;
    TCidSia Events[MAX_LISTA_EVENTI_ADEMCO];
};

struct TEvents_t {
    t_EvType Types;
    t_EvObj Objs;
    std::int32_t datetime;  // 0: no entry
    std::uint16_t ObjNum;
    std::uint16_t idx;
    std::uint16_t value;
};

struct CallbackLog {
    TField Field;  // never stamped
    TEvents_t EventsArray[1024];
    std::uint16_t idx;
};

struct TDataRec {
    TField Field;
    FixedString<33> Name;
    FixedString<33> DBVersion;
    FixedString<255> NameFile;
    TConfigRec Config;
    TSystemRec Sys;
    TNetWorkRec Net;
    TUsersRec Users[4];
    TInputRec Inputs[5];  // inputs 1 to 4, then the arming input
    TOutputRec Outputs[4];
    TIPCameraRec IPCam[8];
    TCidParametersRec AdemcoParameter[2];
    TCidEventsRec AdemcoEvent;
    CallbackLog Events;
};

// Command and transfer buffer: a command with its argument bytes, or a block
// received from the board whose first byte names its content.
struct TCMDSend {
    TField Field;
    std::uint8_t Value[1024];
};

#pragma pack(pop)

// Sizes and offsets of the layout tables.
static_assert(sizeof(TConfigRec) == 70);
static_assert(offsetof(TConfigRec, FileVer) == 35 && offsetof(TConfigRec, Tamper_int) == 45);
static_assert(offsetof(TConfigRec, Spare_int) == 46);

static_assert(sizeof(TSystemRec) == 197);
static_assert(offsetof(TSystemRec, System_FW_Ver) == 35 && offsetof(TSystemRec, System_HW_Ver) == 45);
static_assert(offsetof(TSystemRec, Cloud) == 55 && offsetof(TSystemRec, URL) == 121);
static_assert(offsetof(TSystemRec, Token) == 187 && offsetof(TSystemRec, TimeZone_int) == 195);
static_assert(offsetof(TSystemRec, LegalTime_int) == 196);

static_assert(sizeof(TNetWorkRec) == 199);
static_assert(offsetof(TNetWorkRec, IpAdd) == 1 && offsetof(TNetWorkRec, NetMask) == 20);
static_assert(offsetof(TNetWorkRec, GateWay) == 39 && offsetof(TNetWorkRec, Dns1) == 58);
static_assert(offsetof(TNetWorkRec, Dns2) == 77 && offsetof(TNetWorkRec, UID) == 96);
static_assert(offsetof(TNetWorkRec, USER) == 130 && offsetof(TNetWorkRec, PASSWORD) == 164);
static_assert(offsetof(TNetWorkRec, Dhcp_int) == 198);

static_assert(sizeof(TUsersRec) == 52);
static_assert(offsetof(TUsersRec, Code) == 35 && offsetof(TUsersRec, Enable_In_1_int) == 43);
static_assert(offsetof(TUsersRec, Enable_In_arm_int) == 47 && offsetof(TUsersRec, Enable_Out_1_int) == 48);
static_assert(offsetof(TUsersRec, Enable_Out_4_int) == 51);

static_assert(sizeof(TInputRec) == 41);
static_assert(offsetof(TInputRec, Types_int) == 35 && offsetof(TInputRec, Excludable_int) == 36);
static_assert(offsetof(TInputRec, Push_int) == 37 && offsetof(TInputRec, Snapshot_cam_int) == 38);
static_assert(offsetof(TInputRec, CID_int) == 39 && offsetof(TInputRec, AdemcoEv_int) == 40);

static_assert(sizeof(TOutputRec) == 40);
static_assert(offsetof(TOutputRec, Polarity_Int) == 35 && offsetof(TOutputRec, Activable_int) == 36);
static_assert(offsetof(TOutputRec, pulse_Int) == 37 && offsetof(TOutputRec, Push_int) == 39);

static_assert(sizeof(TIPCameraRec) == 233);
static_assert(offsetof(TIPCameraRec, Model) == 35 && offsetof(TIPCameraRec, Url) == 69);
static_assert(offsetof(TIPCameraRec, IpAdd) == 135 && offsetof(TIPCameraRec, Port) == 154);
static_assert(offsetof(TIPCameraRec, User) == 162 && offsetof(TIPCameraRec, Password) == 196);
static_assert(offsetof(TIPCameraRec, Auth_int) == 230 && offsetof(TIPCameraRec, MaxSnapShot_int) == 231);
static_assert(offsetof(TIPCameraRec, Push_int) == 232);

static_assert(sizeof(TCidParametersRec) == 65);
static_assert(offsetof(TCidParametersRec, IpAdd) == 35 && offsetof(TCidParametersRec, IdAccount) == 53);
static_assert(offsetof(TCidParametersRec, Port_Int) == 61 && offsetof(TCidParametersRec, Tcp_Udp_Int) == 63);
static_assert(offsetof(TCidParametersRec, DC9_SIA_CID_Int) == 64);

static_assert(sizeof(TCidSia) == 58);
static_assert(sizeof(TCidEventsRec) == 291);
static_assert(offsetof(TCidEventsRec, Events) == 1);

static_assert(sizeof(TEvents_t) == 12);
static_assert(offsetof(TEvents_t, datetime) == 2 && offsetof(TEvents_t, ObjNum) == 6);
static_assert(offsetof(TEvents_t, idx) == 8 && offsetof(TEvents_t, value) == 10);
static_assert(sizeof(CallbackLog) == 12291);
static_assert(offsetof(CallbackLog, EventsArray) == 1 && offsetof(CallbackLog, idx) == 12289);

static_assert(sizeof(TDataRec) == 15940);
static_assert(offsetof(TDataRec, Name) == 1 && offsetof(TDataRec, DBVersion) == 35);
static_assert(offsetof(TDataRec, NameFile) == 69 && offsetof(TDataRec, Config) == 325);
static_assert(offsetof(TDataRec, Sys) == 395 && offsetof(TDataRec, Net) == 592);
static_assert(offsetof(TDataRec, Users) == 791 && offsetof(TDataRec, Inputs) == 999);
static_assert(offsetof(TDataRec, Outputs) == 1204 && offsetof(TDataRec, IPCam) == 1364);
static_assert(offsetof(TDataRec, AdemcoParameter) == 3228 && offsetof(TDataRec, AdemcoEvent) == 3358);
static_assert(offsetof(TDataRec, Events) == 3649);

static_assert(sizeof(TCMDSend) == 1025);

}  // namespace dalv::configdb
