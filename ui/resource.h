#pragma once
// Resource and control ids of the program: dialogs, strings, pictures, the main window's
// controls and the system-menu command. Other code names controls only through these.

// Dialogs.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_TARVEX_DIALOG = 102;

// Strings.
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDP_SOCKETS_INIT_FAILED = 103;

// Pictures.
inline constexpr int IDR_MAINFRAME = 128;  // application icon, 48×48 and 64×64
inline constexpr int IDB_DI_OFF = 135;     // input off: green square, "0"
inline constexpr int IDB_DI_ON = 136;      // input on: red square, "1"
inline constexpr int IDI_DO_OFF = 137;     // output off: red square, "OFF"
inline constexpr int IDI_DO_ON = 139;      // output on: green square, "ON"
inline constexpr int IDI_DO_UNKNOWN = 141; // output state not yet known: blue, "?"

// System-menu command of the About item; the system menu masks the low four bits.
inline constexpr int IDM_ABOUTBOX = 0x0010;

// Status line.
inline constexpr int IDC_STATUS = 1000;
inline constexpr int IDC_DIP = 1001;

// Digital input pictures: 1002 + 8 × group + input.
inline constexpr int IDC_IN_G1_1 = 1002;
inline constexpr int IDC_IN_G1_2 = 1003;
inline constexpr int IDC_IN_G1_3 = 1004;
inline constexpr int IDC_IN_G1_4 = 1005;
inline constexpr int IDC_IN_G1_5 = 1006;
inline constexpr int IDC_IN_G1_6 = 1007;
inline constexpr int IDC_IN_G1_7 = 1008;
inline constexpr int IDC_IN_G1_8 = 1009;
inline constexpr int IDC_IN_G2_1 = 1010;
inline constexpr int IDC_IN_G2_2 = 1011;
inline constexpr int IDC_IN_G2_3 = 1012;
inline constexpr int IDC_IN_G2_4 = 1013;
inline constexpr int IDC_IN_G2_5 = 1014;
inline constexpr int IDC_IN_G2_6 = 1015;
inline constexpr int IDC_IN_G2_7 = 1016;
inline constexpr int IDC_IN_G2_8 = 1017;
inline constexpr int IDC_IN_G3_1 = 1018;
inline constexpr int IDC_IN_G3_2 = 1019;
inline constexpr int IDC_IN_G3_3 = 1020;
inline constexpr int IDC_IN_G3_4 = 1021;
inline constexpr int IDC_IN_G3_5 = 1022;
inline constexpr int IDC_IN_G3_6 = 1023;
inline constexpr int IDC_IN_G3_7 = 1024;
inline constexpr int IDC_IN_G3_8 = 1025;
inline constexpr int IDC_INPUT_FIRST = IDC_IN_G1_1;

// Analog inputs: a bar and the edit under it.
inline constexpr int IDC_PROG_AI1 = 1042;
inline constexpr int IDC_EDIT_AI1 = 1043;
inline constexpr int IDC_PROG_AI2 = 1044;
inline constexpr int IDC_EDIT_AI2 = 1045;
inline constexpr int IDC_PROG_AI3 = 1046;
inline constexpr int IDC_EDIT_AI3 = 1047;
inline constexpr int IDC_PROG_AI4 = 1048;
inline constexpr int IDC_EDIT_AI4 = 1049;
inline constexpr int IDC_PROG_AI5 = 1050;
inline constexpr int IDC_EDIT_AI5 = 1051;
inline constexpr int IDC_PROG_AI6 = 1054;
inline constexpr int IDC_EDIT_AI6 = 1055;
inline constexpr int IDC_PROG_AI7 = 1056;
inline constexpr int IDC_EDIT_AI7 = 1057;
inline constexpr int IDC_PROG_AI8 = 1058;
inline constexpr int IDC_EDIT_AI8 = 1059;
inline constexpr int IDC_PROG_AI9 = 1060;
inline constexpr int IDC_EDIT_AI9 = 1061;
inline constexpr int IDC_PROG_AI10 = 1062;
inline constexpr int IDC_EDIT_AI10 = 1063;

// Digital output buttons: relay row DO1..DO8, transistor row DO9..DO16.
inline constexpr int IDC_DO1 = 1052;
inline constexpr int IDC_DO2 = 1065;
inline constexpr int IDC_DO3 = 1066;
inline constexpr int IDC_DO4 = 1067;
inline constexpr int IDC_DO5 = 1068;
inline constexpr int IDC_DO6 = 1069;
inline constexpr int IDC_DO7 = 1070;
inline constexpr int IDC_DO8 = 1071;
inline constexpr int IDC_DO9 = 1064;
inline constexpr int IDC_DO10 = 1131;
inline constexpr int IDC_DO11 = 1132;
inline constexpr int IDC_DO12 = 1133;
inline constexpr int IDC_DO13 = 1134;
inline constexpr int IDC_DO14 = 1135;
inline constexpr int IDC_DO15 = 1136;
inline constexpr int IDC_DO16 = 1137;

// DO mode radios, in their group's order, and "Blink once".
inline constexpr int IDC_MODE_ON_OFF = 1053;
inline constexpr int IDC_MODE_BLINK_OFF = 1078;
inline constexpr int IDC_MODE_BLINK_100MS = 1072;
inline constexpr int IDC_MODE_BLINK_250MS = 1073;
inline constexpr int IDC_MODE_BLINK_500MS = 1074;
inline constexpr int IDC_MODE_BLINK_1S = 1075;
inline constexpr int IDC_MODE_BLINK_1_5S = 1076;
inline constexpr int IDC_MODE_BLINK_2S = 1077;
inline constexpr int IDC_BLINK_ONCE = 1158;

// PWM outputs: scroll bar and the value beside it.
inline constexpr int IDC_SCROLL_PWM1 = 1138;
inline constexpr int IDC_EDIT_PWM1 = 1139;
inline constexpr int IDC_SCROLL_PWM2 = 1156;
inline constexpr int IDC_EDIT_PWM2 = 1157;

// Settings: output start-up states, relay row then transistor row.
inline constexpr int IDC_DO_INIT1 = 1079;
inline constexpr int IDC_DO_INIT2 = 1080;
inline constexpr int IDC_DO_INIT3 = 1081;
inline constexpr int IDC_DO_INIT4 = 1082;
inline constexpr int IDC_DO_INIT5 = 1083;
inline constexpr int IDC_DO_INIT6 = 1084;
inline constexpr int IDC_DO_INIT7 = 1085;
inline constexpr int IDC_DO_INIT8 = 1086;
inline constexpr int IDC_DO_INIT9 = 1146;
inline constexpr int IDC_DO_INIT10 = 1147;
inline constexpr int IDC_DO_INIT11 = 1148;
inline constexpr int IDC_DO_INIT12 = 1149;
inline constexpr int IDC_DO_INIT13 = 1150;
inline constexpr int IDC_DO_INIT14 = 1151;
inline constexpr int IDC_DO_INIT15 = 1152;
inline constexpr int IDC_DO_INIT16 = 1153;

// Settings: analog inputs enabled.
inline constexpr int IDC_AI_ENABLE1 = 1089;
inline constexpr int IDC_AI_ENABLE2 = 1090;
inline constexpr int IDC_AI_ENABLE3 = 1091;
inline constexpr int IDC_AI_ENABLE4 = 1092;
inline constexpr int IDC_AI_ENABLE5 = 1093;
inline constexpr int IDC_AI_ENABLE6 = 1094;
inline constexpr int IDC_AI_ENABLE7 = 1095;
inline constexpr int IDC_AI_ENABLE8 = 1096;
inline constexpr int IDC_AI_ENABLE9 = 1097;
inline constexpr int IDC_AI_ENABLE10 = 1098;

// Settings: PWM start-up values, MAC bytes, network, commands.
inline constexpr int IDC_PWM1_INIT = 1154;
inline constexpr int IDC_PWM2_INIT = 1155;
inline constexpr int IDC_MAC1 = 1120;
inline constexpr int IDC_MAC2 = 1121;
inline constexpr int IDC_MAC3 = 1122;
inline constexpr int IDC_MAC4 = 1123;
inline constexpr int IDC_MAC5 = 1124;
inline constexpr int IDC_MAC6 = 1125;
inline constexpr int IDC_IP_BOARD = 1117;
inline constexpr int IDC_IP_MASK = 1118;
inline constexpr int IDC_IP_GATEWAY = 1119;
inline constexpr int IDC_BOARD_PORT = 1126;
inline constexpr int IDC_SET = 1087;
inline constexpr int IDC_GET = 1101;

// Connection.
inline constexpr int IDC_LINK_USB = 1088;
inline constexpr int IDC_LINK_TCP = 1099;
inline constexpr int IDC_IP_CONNECT = 1100;
inline constexpr int IDC_PORT = 1102;
inline constexpr int IDC_CONNECT = 1103;
inline constexpr int IDC_RESET = 1129;
inline constexpr int IDC_ONLY_MONITORING = 1130;
inline constexpr int IDC_IDENTIFICATION = 1142;

// Calibration: channel radios "1".."10" and the commands.
inline constexpr int IDC_CAL_CHANNEL1 = 1104;
inline constexpr int IDC_CAL_CHANNEL2 = 1105;
inline constexpr int IDC_CAL_CHANNEL3 = 1106;
inline constexpr int IDC_CAL_CHANNEL4 = 1107;
inline constexpr int IDC_CAL_CHANNEL5 = 1108;
inline constexpr int IDC_CAL_CHANNEL6 = 1109;
inline constexpr int IDC_CAL_CHANNEL7 = 1110;
inline constexpr int IDC_CAL_CHANNEL8 = 1111;
inline constexpr int IDC_CAL_CHANNEL9 = 1112;
inline constexpr int IDC_CAL_CHANNEL10 = 1113;
inline constexpr int IDC_CAL_MIN = 1114;
inline constexpr int IDC_CAL_CEN = 1115;
inline constexpr int IDC_CAL_MAX = 1116;
inline constexpr int IDC_CAL_CEN_A = 1144;
inline constexpr int IDC_CAL_SAVE = 1127;
inline constexpr int IDC_CAL_RESET = 1128;

// Bootloader.
inline constexpr int IDC_LOAD = 1140;
inline constexpr int IDC_LOADER_CONNECT = 1141;
inline constexpr int IDC_HEX_PATH = 1143;
inline constexpr int IDC_LOADER_STATUS = 1145;
