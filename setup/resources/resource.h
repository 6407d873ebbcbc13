// Resource ids of the setup: dialog templates, their controls, bitmaps and
// icons. Shared by every resource script and by the code that uses them;
// an id lives here and nowhere else.
#pragma once

// Wizard pages (dialog templates), in the order of the sheet
#define IDD_WELCOME 106
#define IDD_DESTINATION 107
#define IDD_MAINTENANCE 108
#define IDD_COMPONENTS 110
#define IDD_READY 111
#define IDD_FINISH 112
// Dialogs of their own
#define IDD_CHOOSE_DIRECTORY 109
#define IDD_YES_NO_ALL 130

// Artwork
#define IDI_WORKING 125       // shown while unpacking and installing
#define IDI_READY 127         // shown on the ready page while it waits
#define IDB_WATERMARK_RU 147  // 344 x 180
#define IDB_WATERMARK_EN 148  // 344 x 100
// The chooser's folder (18 x 18) and drive-type (16 x 18) bitmaps are named
// resources: "FOPENED", "FCLOSED", "DR_UNK", "DR_NRD", "DR_REM", "DR_HDD",
// "DR_NET", "DR_CDR", "DR_RAM".

// Controls shared by several pages
#define IDC_TITLE 1001        // welcome line, success line
#define IDC_HOWTO 1002        // how to go on, question, explanation
#define IDC_WORKING_ICON 1014 // icon 125
#define IDC_PROGRESS 1044

// Welcome page
#define IDC_WELCOME_WHAT 1007
#define IDC_UNINSTALL 1078

// Maintenance page
#define IDC_MAINT_CAPTION 1008
#define IDC_MAINT_PRESENT 1006
#define IDC_MAINT_STATUS 1079
#define IDC_FULL_REMOVAL 1015

// Destination page
#define IDC_DEST_HEADING 1069
#define IDC_DEST_DETAILS 1003
#define IDC_DEST_DIR 1013
#define IDC_DEST_BROWSE 1005

// Components page: the component boxes in the order they are used, the
// left column (x 47) top to bottom, then the right one (x 222)
#define IDC_COMP_HEADING 1072
#define IDC_COMP_1 1015
#define IDC_COMP_2 1016
#define IDC_COMP_3 1017
#define IDC_COMP_4 1018
#define IDC_COMP_5 1019
#define IDC_COMP_6 1020
#define IDC_COMP_7 1031
#define IDC_COMP_8 1032
#define IDC_COMP_9 1033
#define IDC_COMP_10 1034
#define IDC_COMP_11 1035
#define IDC_COMP_12 1036
#define IDC_COMP_13 1037
#define IDC_COMP_14 1038
#define IDC_COMP_15 1039
#define IDC_COMP_16 1040
#define IDC_INSTALL_SERVICES 1077

// Ready page
#define IDC_READY_ICON 1043
#define IDC_READY_TEXT 1042
#define IDC_READY_STATUS 1041

// Finish page: one box per post-install slot, 1051 + slot
#define IDC_RUN_HEADING 1059
#define IDC_RUN_FIRST 1051

// Directory chooser
#define IDC_CHOOSE_PROMPT 1012
#define IDC_CHOOSE_PATH 1004
#define IDC_CHOOSE_DIRS_LABEL 1070
#define IDC_CHOOSE_DIRS 1010
#define IDC_CHOOSE_DRIVES_LABEL 1071
#define IDC_CHOOSE_DRIVES 1011
#define IDC_CHOOSE_NETWORK 4

// Machine selection dialog ("EnumDlgBox", a named template) and its node
// pictures, one per node state (16 x 16, 16 colours, entry 10 the background)
#define IDC_MACHINE_NAME 400
#define IDC_MACHINE_LIST 401
#define IDC_MACHINE_HELP 402
#define IDC_MACHINE_LABEL 403
#define IDB_NET_SERVER 500
#define IDB_NET_DOMAIN 501
#define IDB_NET_DOMAIN_OPEN 502
#define IDB_NET_NETWORK 503
#define IDB_NET_NETWORK_OPEN 504
#define IDB_NET_TREE 505
#define IDB_NET_TREE_OPEN 506
#define IDB_NET_OTHER 507
#define IDB_NET_OTHER_OPEN 508

// Yes / No / Yes to all (IDYES 6 and IDNO 7 are the other two buttons)
#define IDC_YES_TO_ALL 1060
#define IDC_QUESTION 1061
#define IDC_QUESTION_ICON 1062
