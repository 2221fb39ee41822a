/*
 * Gives a new record its factory contents: each call bumps the run-wide counter to name the board,
 * then fills the configuration, system, network, user, input, output, camera and CID parameter
 * sections with fixed values, and sets every stored event string from the catalogue. Only the
 * listed items are written, so anything else keeps what the caller's record already held.
 */
#include "configdb/defaults.h"

#include <string>

#include "configdb/catalogue.h"

namespace dalv::configdb {

std::int32_t ConfigurationCounter = 0;

void setFactoryValues(TDataRec* MRec) {
    TDataRec& r = *MRec;
    // Incremented before use, so the first configuration of a run is "BOARD 1", the second "BOARD
    // 2", and a number is never reused even after a delete.
    ++ConfigurationCounter;
    r.Name.assignKeep("BOARD " + std::to_string(ConfigurationCounter));
    r.DBVersion.assignKeep(DBVER);

    r.Config.Name.assignKeep("System Configuration");
    r.Config.FileVer.assignKeep("Ver.1.00");
    r.Config.Tamper_int = 0;

    r.Sys.Name.assignKeep("SYSTEM");
    r.Sys.System_FW_Ver.assignKeep("Ver.1.00");
    r.Sys.System_HW_Ver.assignKeep("Ver.1.00");
    r.Sys.Cloud.assignKeep(std::string(kFactoryCloudHost) + ":443");
    r.Sys.URL.assignKeep("ws/v2/central?centralID=");
    r.Sys.Token.assignKeep("735184");
    r.Sys.TimeZone_int = 0;
    r.Sys.LegalTime_int = 0;

    r.Net.IpAdd.assignKeep("192.168.2.100");
    r.Net.NetMask.assignKeep("255.255.255.0");
    r.Net.GateWay.assignKeep("192.168.2.1");
    r.Net.Dns1.assignKeep("192.168.2.1");
    r.Net.Dns2.assignKeep("192.168.2.1");
    r.Net.USER.assignKeep("administrator");
    r.Net.PASSWORD.assignKeep("qvelt");
    r.Net.Dhcp_int = 1;

    static constexpr const char* kCodes[4] = {"402958", "613047", "859216", "270681"};
    for (int i = 0; i < 4; ++i) {
        TUsersRec& u = r.Users[i];
        u.Name.assignKeep("User #" + std::to_string(i + 1));
        u.Code.assignKeep(kCodes[i]);
        // Walks the bytes from Enable_In_1_int through Enable_Out_4_int and sets each to 1, so
        // every flag declared between those two is enabled as well.
        for (std::uint8_t* b = &u.Enable_In_1_int; b <= &u.Enable_Out_4_int; ++b) *b = 1;
    }
    for (int i = 0; i < 5; ++i) {
        TInputRec& in = r.Inputs[i];
        in.Name.assignKeep("Input #" + std::to_string(i + 1));
        in.Types_int = 1;
        in.Excludable_int = 1;
    }
    for (int i = 0; i < 4; ++i) {
        TOutputRec& o = r.Outputs[i];
        o.Name.assignKeep("Output #" + std::to_string(i + 1));
        o.Polarity_Int = 0;
        o.Activable_int = 1;
        o.pulse_Int = 0;
    }
    for (int i = 0; i < 8; ++i) {
        TIPCameraRec& c = r.IPCam[i];
        c.Name.assignKeep("IPCamera #" + std::to_string(i + 1));
        c.Model.assignKeep("OFF");
        c.Auth_int = 2;
        c.MaxSnapShot_int = 3;
    }
    for (int i = 0; i < 2; ++i) {
        TCidParametersRec& p = r.AdemcoParameter[i];
        p.Name.assignKeep("CID PARAMETERS #" + std::to_string(i + 1));
        p.IpAdd.assignKeep("192.168.2.100");
        p.IdAccount.assignKeep("996931");
        p.Port_Int = 0;
        // Only the first of the two parameter sets gets 1 for Tcp_Udp_Int and DC9_SIA_CID_Int; the
        // second gets 0 for both.
        p.Tcp_Udp_Int = i == 0 ? 1 : 0;
        p.DC9_SIA_CID_Int = i == 0 ? 1 : 0;
    }
    // Every event slot gets the first string of the catalogue's event list, written raw.
    for (auto& e : r.AdemcoEvent.Events) e.Stringa.assignRawKeep(ademcoEvents()[0]);
}

}  // namespace dalv::configdb
