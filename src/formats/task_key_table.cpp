#include "formats/task_key_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace task_key_table {

// Rows of one name stem lie in rising number order: the number-to-name
// lookup relies on it for families.
constexpr TaskKeyDefinition kRows[] = {
    {-1, 0xFFFF, 101, 860, "#!", "", "#H"},
    {11, 0xFFFF, 101, 860, "Type", "", "#N"},
    {12, 0xFFFF, 101, 860, "BuildVersion", "", "#S"},
    {13, 0xFFFF, 101, 860, "WyvCVersion", "", "#N"},
    {14, 0x1, 101, 860, "Plugins", "", "#S"},
    {15, 0xFFFF, 101, 860, "Version", "", "#N"},
    {100, 0x1, 101, 860, "#", "", "#H"},
    {800, 0xFFFF, 105, 860, "", "", "#S"},
    {101, 0x1, 101, 860, "Data_Directory", "", "#S"},
    {102, 0x1, 101, 860, "Time_Zone", "", "#S"},
    {103, 0x1, 101, 860, "Diagnostics", "", "#B"},
    {104, 0x1FFFF, 101, 860, "Enc_Password", "Encryption Password", "#P"},
    {105, 0x1, 101, 860, "Log.Show_Progress", "", "#B"},
    {400, 0x1, 101, 860, "#Log", "", "#H"},
    {401, 0x1, 101, 860, "Log.Log_To_File", "", "#B"},
    {402, 0x1, 101, 860, "Log.Detail", "", "/None/Files/Directories/Summary"},
    {403, 0x1, 101, 860, "Log.Format", "", "/Brief/Full/Dump"},
    {106, 0x1, 101, 860, "Operator_Mode", "", "/Console/Remote"},
    {107, 0x1, 101, 860, "Priority", "", "#N"},
    {108, 0x1, 107, 860, "Use_Password_File", "", "#B"},
    {109, 0x3FFFF, 600, 860, "Enc_Password_Hint", "", "#S"},
    {110, 0x40001, 101, 860, "Use_Integrated_SIMD_Encryption", "", "#B"},
    {111, 0x1, 101, 860, "UpdateFrequency", "", "#N"},
    {112, 0x1, 810, 860, "TimeSkew", "", "#I"},
    {113, 0x1, 101, 860, "IgnoreMissingVolumes", "", "#B"},
    {210, 0x1, 101, 101, "TASK_VAULT_ID", "", "#N"},
    {210, 0x1, 102, 860, "TASK_VAULT_ID", "", "#S"},
    {211, 0x1, 101, 101, "TASK_COMPUTER_ID", "", "#N"},
    {211, 0x1, 102, 860, "TASK_COMPUTER_ID", "", "#S"},
    {212, 0x1, 101, 101, "TASK_ID", "", "#N"},
    {212, 0x1, 102, 860, "TASK_ID", "", "#S"},
    {213, 0x1, 104, 860, "Description", "", "#S"},
    {214, 0x1, 106, 860, "AgentType", "", "#N"},
    {215, 0x1, 107, 860, "AgentName", "", "#S"},
    {216, 0x1, 108, 860, "TaskOriginalName", "", "#S"},
    {217, 0x1, 108, 860, "HostOriginalName", "", "#S"},
    {218, 0x1, 108, 860, "AlternateComputerId", "", "#S"},
    {219, 0x1, 600, 860, "Enable_BandwidthThrottling", "", "#B"},
    {230, 0x1, 107, 860, "#BandwidthThrottling", "", "#H"},
    {231, 0x1, 107, 860, "BandwidthThrottling.Unlimited", "", "#B"},
    {232, 0x1, 107, 860, "BandwidthThrottling.Usage", "", "#N"},
    {233, 0x1, 107, 860, "BandwidthThrottling.StartTime", "", "#S"},
    {234, 0x1, 107, 860, "BandwidthThrottling.EndTime", "", "#S"},
    {235, 0x1, 107, 860, "BandwidthThrottling.DOW", "", "#S"},
    {300, 0x1, 101, 860, "#Tape", "", "#H"},
    {301, 0x1, 101, 860, "Tape.Init", "", "#B"},
    {302, 0x1, 101, 860, "Tape.Unload", "", "#B"},
    {303, 0x1, 101, 860, "Tape.Assist", "", "#B"},
    {304, 0x1, 101, 860, "Tape.Use_EOD", "", "#B"},
    {305, 0x1, 101, 860, "Tape.Ignore_Label", "", "#B"},
    {306, 0x1, 101, 860, "Tape.Label", "", "#S"},
    {307, 0x1, 108, 860, "Tape.Use_New_Tape", "", "#B"},
    {308, 0x1, 109, 860, "Tape.Skip_Read_RSMLabel", "", "#B"},
    {450, 0x1, 650, 860, "#Trace", "", "#H"},
    {451, 0x1, 650, 860, "Trace.File", "", "#S"},
    {452, 0x1, 650, 860, "Trace.Format", "", "#S"},
    {453, 0x1, 650, 860, "Trace.Flags", "", "#S"},
    {454, 0x1, 650, 860, "Trace.Overwrite_File", "", "#B"},
    {600, 0x1, 101, 860, "#Notification", "", "#H"},
    {601, 0x1, 101, 860, "Notification.SMTP_Server", "", "#S"},
    {602, 0x1, 101, 860, "Notification.Recipients", "", "#S"},
    {603, 0x1, 101, 860, "Notification.MailOnSuccess", "", "#B"},
    {604, 0x1, 101, 860, "Notification.MailOnFailure", "", "#B"},
    {605, 0x1, 101, 860, "Notification.FromAddress", "", "#S"},
    {606, 0x1, 600, 860, "Notification.UserName", "", "#S"},
    {607, 0x1FFFF, 600, 860, "Notification.Password", "Password", "#P"},
    {608, 0x1, 600, 860, "Notification.Domain", "", "#S"},
    {609, 0x1, 600, 860, "Notification.SMTP_Server_Port", "", "#N"},
    {610, 0x1, 600, 860, "Notification.MailOnError", "", "#B"},
    {611, 0x1, 600, 860, "Notification.enableESMTP", "", "#B"},
    {612, 0x1, 600, 860, "Notification.trace", "", "#B"},
    {613, 0x1, 600, 860, "Notification.SMTPauth", "", "#S"},
    {614, 0x1, 600, 860, "Notification.DisableTLS", "", "#B"},
    {620, 0x1, 109, 860, "Log_And_Continue", "", "#B"},
    {621, 0xFFFF, 600, 860, "MaxSupportedPathLen", "", "#N"},
    {622, 0xFFFF, 620, 860, "DumpSelectionList", "", "#B"},
    {700, 0x1, 101, 860, "#OpenFile", "", "#H"},
    {701, 0x1, 101, 860, "OpenFile.Product_Name", "", "#S"},
    {703, 0x1, 101, 860, "OpenFile.Cache_Size", "", "#N"},
    {704, 0x1, 101, 860, "OpenFile.Cache_Location", "", "#S"},
    {705, 0x1, 101, 860, "OpenFile.Quiescent_Wait", "", "#N"},
    {706, 0x1, 101, 860, "OpenFile.Activity_Timeout", "", "#N"},
    {707, 0x1, 101, 860, "OpenFile.Abort_Options", "", "/Log And Continue/Log And Halt"},
    {801, 0x1, 105, 860, "#Scheduler", "", "#H"},
    {802, 0x1, 105, 860, "Scheduler.Auto_Restart_Missed", "", "#B"},
    {803, 0x1, 105, 860, "Scheduler.Auto_Restart_Failed", "", "#B"},
    {804, 0x1, 600, 860, "Scheduler.Auto_Restart_Interval", "", "#N"},
    {900, 0x1, 105, 860, "#PowerManagement", "", "#H"},
    {901, 0x1, 105, 860, "PowerManagement.Check_Network_Every", "", "#N"},
    {902, 0x1, 105, 860, "PowerManagement.Use_Backup_Controller", "", "#B"},
    {903, 0x1, 105, 860, "PowerManagement.Missed_Prompt_IfLoggedOn", "", "#B"},
    {904, 0x1, 105, 860, "PowerManagement.Failed_Prompt_IfLoggedOn", "", "#B"},
    {905, 0x1, 105, 860, "PowerManagement.Sleep_Prevent_Action", "", "#B"},
    {906, 0x1, 105, 860, "PowerManagement.Shutdown_Prevent_Action", "", "#B"},
    {907, 0x1, 105, 860, "PowerManagement.Shutdown_Prompt_IfLoggedOn", "", "#B"},
    {908, 0x1, 105, 860, "PowerManagement.AskBackupOnShutdown_IfLoggedOn", "", "#B"},
    {1000, 0x1, 101, 860, "#Backup", "", "#H"},
    {1001, 0x1, 101, 860, "Backup.Destination", "", "#S"},
    {1002, 0x1, 101, 860, "Backup.Type", "", "/Full/Incremental/Differential"},
    {1003, 0x1, 101, 860, "Backup.Include", "", "#R"},
    {1004, 0x1, 101, 860, "Backup.Exclude", "", "#R"},
    {1005, 0x1, 101, 860, "Backup.Compression", "",
     "/Standard/Default/Normal/None/Minimum/Better/Maximum/Faster/Smaller"},
    {1006, 0x1, 101, 860, "Backup.Ignore_AltData", "", "#B"},
    {1007, 0x1, 101, 860, "Backup.Ignore_Security", "", "#B"},
    {1008, 0x1, 101, 860, "Backup.Allow_Writers", "", "#B"},
    {1009, 0x1, 101, 860, "Backup.Enc_Type", "", "#S"},
    {1010, 0x1, 101, 860, "Backup.Max_Log_Copies", "", "#N"},
    {1011, 0x1, 101, 860, "Backup.Local_Catalog", "", "#B"},
    {1012, 0x1, 101, 860, "Backup.Retention", "", "#S"},
    {1016, 0x1, 101, 860, "Backup.Defer_After", "", "#N"},
    {1017, 0x1, 101, 860, "Backup.Delta_Block_Size", "", "#N"},
    {1018, 0x1, 101, 860, "Backup.Migrate", "", "#B"},
    {1019, 0x1, 101, 860, "Backup.Skip_Unchanged", "", "#B"},
    {1021, 0x1, 101, 860, "Backup.Use_Retry", "", "#B"},
    {1022, 0x1, 101, 860, "Backup.Retry_Delay", "", "#N"},
    {1023, 0x1, 101, 860, "Backup.Ignore_Data", "", "#B"},
    {1024, 0x1, 101, 860, "Backup.Enable_FLM", "", "#B"},
    {1026, 0x1, 101, 860, "Backup.Delta_Processing", "", "#B"},
    {1027, 0x1, 101, 860, "Backup.Suppress_ABP", "", "#B"},
    {1029, 0x1, 101, 860, "Backup.System_State", "", "#B"},
    {1030, 0x1, 101, 860, "Backup.System_1State_Opt_SysFiles", "", "#B"},
    {1031, 0x1, 101, 860, "Backup.EXCH_Include", "", "#R"},
    {1032, 0x1, 101, 860, "Backup.EXCH_Backup_Type", "", "/Full/Incr"},
    {1033, 0x1, 101, 860, "Backup.EXCH_Del_Log", "", "#B"},
    {1034, 0x1, 101, 860, "Backup.EXCH_Server_Name", "", "#S"},
    {1035, 0x1, 101, 860, "Backup.NFS", "", "#B"},
    {1036, 0x1, 101, 860, "Backup.Mapped_Drive", "", "#B"},
    {1037, 0x1, 101, 860, "Backup.Detect_QFS_Changes", "", "#B"},
    {1039, 0x1, 101, 860, "Backup.EXCHMAPI_Include", "", "#R"},
    {1040, 0x1, 101, 860, "Backup.EXCHMAPI_Server_Name", "", "#S"},
    {1041, 0x1, 108, 860, "Backup.EXCHMAPI_Excl_Mbx_Messages", "", "#B"},
    {1042, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Mbx_Attachments", "", "#B"},
    {1043, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Mbx_Calendar", "", "#B"},
    {1044, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Mbx_Note", "", "#B"},
    {1045, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Mbx_Tasks", "", "#B"},
    {1046, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Mbx_Outbox", "", "#B"},
    {1047, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Mbx_Sentmail", "", "#B"},
    {1048, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Mbx_Wastebasket", "", "#B"},
    {1049, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Mbx_Journal", "", "#B"},
    {1050, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Mbx_Contact", "", "#B"},
    {1051, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Pfolder_Calendar", "", "#B"},
    {1052, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Pfolder_Note", "", "#B"},
    {1053, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Pfolder_Tasks", "", "#B"},
    {1054, 0x1, 108, 860, "Backup.EXCHMAPI_Excl_Pfolder_Messages", "", "#B"},
    {1055, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Pfolder_Attachments", "", "#B"},
    {1056, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Pfolder_Journal", "", "#B"},
    {1057, 0x1, 101, 860, "Backup.EXCHMAPI_Excl_Pfolder_Contact", "", "#B"},
    {1058, 0x1, 680, 860, "Backup.EXCHMAPI_Excl_Archive_Mailbox", "", "#B"},
    {1059, 0x1, 108, 860, "Backup.EXCHMAPI_Shared_Max_Nb", "", "#N"},
    {1067, 0x1, 101, 860, "Backup.Ignore_NoBackup", "", "#B"},
    {1068, 0x1, 101, 860, "Backup.Data_Type", "", "#S"},
    {1069, 0x1, 101, 860, "Backup.Backup_Database_Relationship", "", "#B"},
    {1070, 0x1, 101, 860, "Backup.Previous_Command", "", "#S"},
    {1071, 0x1, 101, 860, "Backup.Post_Command", "", "#S"},
    {1072, 0x1, 101, 860, "Backup.ASCII_Format", "", "#B"},
    {1073, 0x1, 101, 860, "Backup.Save_File_Data", "", "#B"},
    {1074, 0x1, 101, 860, "Backup.Compression_Stats", "", "#B"},
    {1075, 0x1, 101, 860, "Backup.Save_Object_Alone", "", "#B"},
    {1076, 0x1, 101, 860, "Backup.Save_While_Active", "", "#S"},
    {1077, 0x1, 101, 860, "Backup.Save_While_Active_Time", "", "#N"},
    {1078, 0x1, 101, 860, "Backup.Database_Save_Method", "", "#S"},
    {1079, 0x1, 101, 860, "Backup.Save_Active_Retry", "", "#N"},
    {1080, 0x1, 107, 860, "Backup.Filename_Encoding", "", "/ANSI/UTF8"},
    {1081, 0x1, 107, 860, "Backup.Use_Filter_File", "", "#S"},
    {1082, 0x1, 101, 860, "Backup.Small_Object_Size", "", "#N"},
    {1083, 0x1, 600, 860, "Backup.Thread_Model", "",
     "/Default/Single/Combined/BlockProcessor/MaximumBlockProcessor/Manual"},
    {1085, 0x1, 600, 860, "Backup.Support_Legacy_Compression", "", "#B"},
    {1086, 0x1, 600, 860, "Backup.Force_Reseed", "", "#S"},
    {1087, 0x1, 640, 860, "Backup.Support_BMR_Recovery", "", "#B"},
    {1088, 0x1, 600, 860, "Backup.ExcludeEA", "", "#R"},
    {1089, 0x1, 640, 860, "Backup.Include_Parents", "", "#B"},
    {1090, 0x1, 640, 860, "Backup.Force_Delta_Recreation", "", "#B"},
    {1091, 0x1, 660, 860, "Backup.Last_Access_Time_Fix", "", "#B"},
    {1092, 0x1, 680, 860, "Backup.Use_QFS_Service", "", "#B"},
    {1093, 0x1, 710, 860, "Backup.Force_Reread", "", "#B"},
    {1094, 0x1, 700, 860, "Backup.QFS_Verification", "", "#B"},
    {1095, 0x1, 730, 860, "Backup.SimulationDontSendData", "", "#B"},
    {1096, 0x1, 750, 860, "Backup.ReadBufferSize", "", "#N"},
    {1097, 0x1, 600, 860, "Backup.Manual_Thread_Number", "", "#N"},
    {1098, 0x1, 600, 860, "Backup.Block_Buffer_Pool_Size", "", "#N"},
    {1099, 0x1, 730, 860, "Backup.SIMD_Block_Processing", "", "#B"},
    {2400, 0xFFFF, 700, 860, "Backup.SQL_Backup_Type", "",
     "/Full/Differential/Incremental/CopyOnly"},
    {2401, 0xFFFF, 700, 860, "Backup.SQL_Transaction_Log", "", "#B"},
    {7000, 0x1, 760, 860, "Backup.Slicing_Enabled", "", "#B"},
    {7001, 0x1, 760, 860, "Backup.Slicing_Size_MB", "", "#N"},
    {7002, 0x1, 760, 860, "Backup.AgentID", "", "#S"},
    {7003, 0x1, 760, 860, "Backup.EventGUID", "", "#S"},
    {7004, 0x1, 760, 860, "Backup.Skip_Unchanged_Blocks", "", "#B"},
    {7005, 0x1, 760, 860, "Backup.Skip_Unchanged_Blocks_Threshold_MB", "", "#N"},
    {7006, 0x1, 810, 860, "Backup.StartTime", "", "#S"},
    {7007, 0x1, 760, 860, "Backup.VerifyDeltaFile", "", "#B"},
    {7008, 0x1, 810, 860, "Backup.ReportAltdataAsData", "", "#B"},
    {7009, 0x1, 810, 860, "Backup.EnableReadBufferCache", "", "#B"},
    {7010, 0x1, 830, 860, "Backup.EnableBlockPaddingTo16", "", "#B"},
    {9107, 0x1, 730, 860, "Backup.SimulationSkipMd5StreamProcessing", "", "#B"},
    {9108, 0x1, 730, 860, "Backup.SimulationSkipCrcStreamProcessing", "", "#B"},
    {9109, 0x1, 730, 860, "Backup.SimulationSkipStreamWriterProcessing", "", "#B"},
    {9304, 0x1, 650, 860, "Backup.Validate_Exchange_DB", "", "#B"},
    {9305, 0x1, 650, 860, "Backup.Backup_Exchange_Active", "", "#B"},
    {9306, 0x1, 650, 860, "Backup.Delta_Attribute_Support", "", "#B"},
    {9308, 0x1, 700, 860, "Backup.Block_CRC_Support", "", "#B"},
    {9309, 0x1, 810, 860, "Backup.Omit_Streamwide_CRC", "", "#B"},
    {9310, 0x1, 810, 860, "Backup.Catalog_Use_Portable_Paths", "", "#B"},
    {1038, 0x1, 101, 860, "EXCHMAPI_Profile", "", "#S"},
    {1084, 0x1, 600, 860, "Restore.Thread_Model", "", "/Default/Single/Combined/BlockProcessor"},
    {2000, 0x1, 101, 860, "#Restore", "", "#H"},
    {2001, 0x1, 101, 860, "Restore.Source", "", "#S"},
    {2002, 0x1, 101, 860, "Restore.Use_Orig_Dirs", "", "#B"},
    {2003, 0x1, 101, 860, "Restore.Destination", "", "#R"},
    {2004, 0x1, 101, 671, "Restore.Create_Subdirs", "", "#B"},
    {2005, 0x1, 101, 860, "Restore.Include", "", "#R"},
    {2006, 0x1, 101, 860, "Restore.Exclude", "", "#R"},
    {2007, 0x1, 101, 860, "Restore.Overwrite", "", "#B"},
    {2008, 0x1, 101, 860, "Restore.Replace_Locked", "", "#B"},
    {2009, 0x1, 101, 860, "Restore.Ignore_AltData", "", "#B"},
    {2010, 0x1, 101, 860, "Restore.Ignore_Security", "", "#B"},
    {2011, 0x1, 101, 860, "Restore.Registry", "", "#B"},
    {2015, 0x1, 101, 860, "Restore.Ignore_Data", "", "#B"},
    {2016, 0x1, 101, 860, "Restore.Active_Directory", "", "#B"},
    {2017, 0x1, 101, 860, "Restore.System_State", "", "#B"},
    {2018, 0x1, 101, 860, "Restore.System_1State_Restore_Type", "", "/Auth/NonAuth"},
    {2019, 0x1, 101, 860, "Restore.System_State_SYSVOL_Type", "", "/Auth/NonAuth/Primary"},
    {2020, 0x1, 101, 860, "Restore.System_2State_Restore_Alt_Location", "", "#S"},
    {2021, 0x1, 101, 860, "Restore.System_State_SYSVOL_Alt_Location", "", "#S"},
    {2022, 0x1, 101, 860, "Restore.System_3State_Opt_SysFiles", "", "#B"},
    {2023, 0x1, 101, 860, "Restore.System_4State_Opt_ClustQuorumOnly", "", "#B"},
    {2026, 0x1, 101, 860, "Restore.EXCH_Include", "", "#R"},
    {2027, 0x1, 101, 860, "Restore.EXCH_Roll_Forward", "", "#B"},
    {2028, 0x1, 101, 860, "Restore.EXCH_Log_Alt_Location", "", "#R"},
    {2029, 0x1, 101, 860, "Restore.EXCH_Hard_Recovery", "", "#B"},
    {2030, 0x1, 101, 860, "Restore.EXCH_Server_Name", "", "#S"},
    {2031, 0x1, 101, 860, "Restore.EXCHMAPI_Include", "", "#R"},
    {2032, 0x1, 101, 860, "Restore.EXCHMAPI_Server_Name", "", "#S"},
    {2033, 0x1, 101, 860, "Restore.EXCHMAPI_Excl_Mbx_Outbox", "", "#B"},
    {2034, 0x1, 101, 860, "Restore.EXCHMAPI_Excl_Mbx_Sentmail", "", "#B"},
    {2035, 0x1, 101, 860, "Restore.EXCHMAPI_Excl_Mbx_Wastebasket", "", "#B"},
    {2036, 0x1, 101, 860, "Restore.EXCHMAPI_Excl_Mbx_Attachments", "", "#B"},
    {2037, 0x1, 101, 860, "Restore.EXCHMAPI_Excl_Pfolder_Calendar", "", "#B"},
    {2038, 0x1, 101, 860, "Restore.EXCHMAPI_Excl_Pfolder_Newsgroup", "", "#B"},
    {2039, 0x1, 101, 860, "Restore.EXCHMAPI_Excl_Pfolder_Note", "", "#B"},
    {2040, 0x1, 101, 860, "Restore.EXCHMAPI_Excl_Pfolder_Tasks", "", "#B"},
    {2041, 0x1, 101, 860, "Restore.EXCHMAPI_Excl_Pfolder_Attachments", "", "#B"},
    {2042, 0x1, 101, 860, "Restore.EXCHMAPI_Restore_Folder", "", "#R"},
    {2043, 0x1, 101, 860, "Restore.EXCHMAPI_Restore_To", "", "/Original/New/PST/Files"},
    {2044, 0x1, 101, 860, "Restore.EXCHMAPI_Resolve", "", "/Skip/New/Override/Ask"},
    {2045, 0x1, 101, 860, "Restore.Save_While_Active", "", "#S"},
    {2046, 0x1, 101, 860, "Restore.Thread_Number", "", "#N"},
    {2047, 0x1, 107, 860, "Restore.No_CRC", "", "#B"},
    {2048, 0x1, 107, 860, "Restore.Rename_Overwrite", "", "/Incoming/Existing/Skip/Overwrite"},
    {2050, 0x1, 600, 860, "Restore.Include_Parents", "", "#B"},
    {2051, 0x1, 680, 860, "Restore.Load_Plugins", "", "#B"},
    {2052, 0x1, 672, 860, "Restore.Catalogs", "", "#B"},
    {2053, 0x1, 700, 700, "Restore.Mount", "", "#S"},
    {2054, 0x1, 700, 700, "Restore.ShareUser", "", "#S"},
    {2055, 0x1, 700, 700, "Restore.SharePassword", "", "#P"},
    {2056, 0x1, 710, 710, "Restore.ImageFile", "", "#S"},
    {2057, 0x1, 700, 700, "Restore.MountProvider", "", "/Fuse/Dokan/VolumeImage"},
    {2058, 0x1, 700, 700, "Restore.MountTimeout", "", "#N"},
    {2060, 0x1, 760, 860, "Restore.Maximum_Concurrent_Restore_Processes", "", "#N"},
    {2061, 0x1, 760, 860, "Restore.Maximum_Catalog_Search_Threads", "", "#N"},
    {2062, 0x1, 810, 860, "Restore.ReportAltdataAsData", "", "#B"},
    {2063, 0x1, 810, 860, "Restore.VerifyPreProcessedMD5", "", "#B"},
    {2064, 0x1, 840, 860, "Restore.EnableGR", "", "#B"},
    {1100, 0xFFFF, 101, 860, "#SQLServerBackup", "", "#H"},
    {1101, 0xFFFF, 101, 860, "SQLServerBackup.Include", "", "#R"},
    {1102, 0x1, 101, 860, "SQLServerBackup.Type", "", "/Full/Differential/TransactionLog"},
    {1103, 0x1, 101, 860, "SQLServerBackup.Composite", "", "#B"},
    {1104, 0xFFFF, 101, 860, "SQLServerBackup.Interface", "", "#N"},
    {1105, 0xFFFF, 101, 860, "SQLServerBackup.Param1", "", "#S"},
    {1200, 0xFFFF, 101, 860, "#OracleBackup", "", "#H"},
    {1201, 0xFFFF, 101, 860, "OracleBackup.Include", "", "#R"},
    {1202, 0x1, 101, 107, "OracleBackup.Type", "", "/Full/Differential/Transaction Logs"},
    {1203, 0x1, 640, 860, "OracleBackup.DeleteArchiveLogs", "", "#B"},
    {1210, 0xFFFF, 108, 860, "#VBABackup", "", "#H"},
    {1211, 0x1, 108, 860, "VBABackup.Primary", "", "#B"},
    {1212, 0x1, 108, 860, "VBABackup.Attached", "", "#B"},
    {1213, 0x1, 108, 860, "VBABackup.Detached", "", "#B"},
    {1214, 0x1, 108, 860, "VBABackup.Con_Attached", "", "#B"},
    {1215, 0x1, 108, 860, "VBABackup.Con_Detached", "", "#B"},
    {1220, 0xFFFF, 108, 860, "#VBARestore", "", "#H"},
    {1221, 0x1, 108, 860, "VBARestore.Primary", "", "#B"},
    {1222, 0x1, 108, 860, "VBARestore.Attached", "", "#B"},
    {1223, 0x1, 108, 860, "VBARestore.Detached", "", "#B"},
    {1224, 0x1, 108, 860, "VBARestore.Con_Attached", "", "#B"},
    {1225, 0x1, 108, 860, "VBARestore.Con_Detached", "", "#B"},
    {1250, 0x1, 110, 860, "#VMware", "", "#H"},
    {1251, 0x1FFFF, 110, 860, "VMware.Username", "VMware user username", "#S"},
    {1252, 0x1FFFF, 110, 860, "VMware.Password", "VMware user password", "#P"},
    {1253, 0x3FFFF, 110, 860, "VMware.Hostname", "", "#S"},
    {1254, 0x1, 110, 860, "VMware.UseHTTPS", "", "#B"},
    {1255, 0x1, 110, 860, "VMware.SnapshotQuiesceGuestFS", "", "#B"},
    {1256, 0x1, 110, 860, "VMware.SnapshotMemory", "", "#B"},
    {1257, 0x1, 110, 860, "VMware.SnapshotRevertImpact", "", "#N"},
    {1258, 0x1, 660, 860, "VMware.UseVCenter", "", "#B"},
    {1259, 0x1, 660, 860, "VMware.UserDomain", "", "#S"},
    {1260, 0x1, 660, 860, "VMware.InAccessibleVMsToo", "", "#B"},
    {1270, 0x1, 110, 860, "#VMwareRestore", "", "#H"},
    {1271, 0x1, 110, 860, "VMwareRestore.RegisterVM", "", "#B"},
    {1300, 0x1, 600, 860, "#SharePoint", "", "#H"},
    {1301, 0x1, 600, 860, "SharePoint.Hostname", "", "#S"},
    {1302, 0x1, 600, 860, "SharePoint.Instance", "", "#S"},
    {1303, 0x1, 600, 860, "SharePoint.ConfigDBname", "", "#S"},
    {1304, 0x1FFFF, 600, 860, "SharePoint.Username", "Username", "#S"},
    {1305, 0x1FFFF, 600, 860, "SharePoint.Password", "Password", "#P"},
    {1340, 0x1, 600, 860, "#SharePointRestore", "", "#H"},
    {1341, 0x1, 600, 860, "SharePointRestore.Type", "", "/InPlace/OutOfPlace/FileSystem"},
    {1342, 0x1, 600, 860, "SharePointRestore.Destination", "", "#S"},
    {1343, 0x1, 600, 860, "SharePointRestore.Option", "", "/Overwrite/Skip/NewVersion"},
    {1346, 0x1, 600, 860, "SharePointRestore.Hostname", "", "#S"},
    {1347, 0x1, 600, 860, "SharePointRestore.Instance", "", "#S"},
    {1348, 0x1, 600, 860, "SharePointRestore.ConfigDBname", "", "#S"},
    {1349, 0x1FFFF, 600, 860, "SharePointRestore.Username", "Username", "#S"},
    {1350, 0x1FFFF, 600, 860, "SharePointRestore.Password", "Password", "#P"},
    {1400, 0x1, 700, 860, "#vSphere", "", "#H"},
    {1401, 0x1, 700, 860, "vSphere.vCenter_Address", "", "#S"},
    {1402, 0x1, 700, 860, "vSphere.EnableCBT", "", "#B"},
    {1403, 0x1, 700, 860, "vSphere.DiskSizeLimitGB", "", "#N"},
    {1404, 0x1, 750, 860, "vSphere.vCenter_TLSCertificateThumbprint", "", "#S"},
    {1405, 0x1, 750, 860, "vSphere.vCenter_UserDomain", "", "#P"},
    {1406, 0x1, 750, 860, "vSphere.vCenter_Username", "", "#P"},
    {1407, 0x1, 750, 860, "vSphere.vCenter_Pasword", "", "#P"},
    {1411, 0x1, 700, 860, "vSphere.IgnoreLiveSector", "", "#B"},
    {1412, 0x1, 700, 860, "vSphere.IgnoreCBT", "", "#B"},
    {1413, 0x1, 730, 860, "vSphere.Enable_Application_Awareness", "", "#B"},
    {1414, 0x1, 730, 860, "vSphere.VMDataPopulationTimeoutSec", "", "#N"},
    {1415, 0x1, 730, 860, "vSphere.UseDiscoverySelection", "", "#B"},
    {1416, 0x1, 740, 860, "vSphere.ControlDatastoreDiscovery", "", "#B"},
    {1417, 0x1, 810, 860, "vSphere.UseCBTvSphere60", "", "#B"},
    {1430, 0x1, 750, 860, "vSphere.vCenter_VDDKServicePort", "", "#N"},
    {1431, 0x1, 750, 860, "vSphere.VDDKLibrariesLocation", "", "#S"},
    {1432, 0x1, 840, 860, "vSphere.VDDKTimeoutSec", "", "#N"},
    {1410, 0x1, 700, 860, "#vSphereBackup", "", "#H"},
    {1420, 0x1, 700, 860, "#vSphereRestore", "", "#H"},
    {1421, 0x1, 700, 860, "vSphereRestore.PowerOnVMs", "", "#B"},
    {1422, 0x1, 700, 860, "vSphereRestore.RegistrationHost", "", "#S"},
    {1423, 0x1, 700, 860, "vSphereRestore.Datastore", "", "#S"},
    {1424, 0x1, 700, 860, "vSphereRestore.DatastoreFolder", "", "#S"},
    {1425, 0x1, 700, 860, "vSphereRestore.Mode", "", "#S"},
    {1426, 0x1, 700, 860, "vSphereRestore.AlwaysUseFallbackDatastore", "", "#B"},
    {1427, 0x1, 700, 860, "vSphereRestore.AlwaysUseFallbackHost", "", "#B"},
    {1428, 0x1, 700, 700, "vSphereRestore.Mount", "", "#S"},
    {1429, 0x1, 710, 860, "vSphereRestore.DatastoreSpaceReserveMB", "", "#N"},
    {1500, 0x1, 700, 860, "URL", "", "#H"},
    {1501, 0x1, 700, 860, "URL.ApplianceManagementConsoleURL", "", "#S"},
    {1600, 0x1, 700, 860, "#VolumeImageBackup", "", "#H"},
    {1601, 0x1, 700, 860, "VolumeImageBackup.FullVolumeBackup", "", "#S"},
    {1602, 0x1, 700, 860, "VolumeImageBackup.JournalsToKeep", "", "#N"},
    {1603, 0x1, 700, 860, "VolumeImageBackup.BackupWaitTime", "", "#N"},
    {1604, 0x1, 720, 860, "VolumeImageBackup.EnableCBT", "", "#B"},
    {1605, 0x1, 720, 860, "VolumeImageBackup.ReadCacheSizeInMB", "", "#N"},
    {1606, 0x1, 730, 860, "VolumeImageBackup.OnlyDoReadSpeedTest", "", "#B"},
    {1607, 0x1, 730, 860, "VolumeImageBackup.SQLServer_Awareness", "", "#B"},
    {1608, 0x1, 730, 860, "VolumeImageBackup.EnforceCompression", "", "#B"},
    {1609, 0x1, 730, 860, "VolumeImageBackup.FakeVolumeIO", "", "#N"},
    {1610, 0x1, 730, 860, "VolumeImageBackup.DisplayBandwidth", "", "#B"},
    {1620, 0x1, 700, 860, "#VolumeImageBackup_VolumeJournal", "", "#H"},
    {1621, 0x1, 700, 860, "VolumeImageBackup_VolumeJournal.VolumeSize", "", "#N"},
    {1622, 0x1, 700, 860, "VolumeImageBackup_VolumeJournal.BlockSize", "", "#N"},
    {1623, 0x1, 700, 860, "VolumeImageBackup_VolumeJournal.CbtGuid", "", "#S"},
    {1650, 0x1, 700, 860, "#VolumeImageRestore", "", "#H"},
    {1651, 0x1, 700, 860, "VolumeImageRestore.DisableJournal", "", "#B"},
    {1652, 0x1, 700, 860, "VolumeImageRestore.VerifyRestoreToSameVolume", "", "#B"},
    {1653, 0x1, 720, 860, "VolumeImageRestore.WriteCacheSizeInMB", "", "#N"},
    {1654, 0x1, 730, 860, "VolumeImageRestore.WyvMountPid", "", "#N"},
    {1655, 0x1, 730, 860, "VolumeImageRestore.SimulationSkipRStreamBlockProcessing", "", "#B"},
    {1656, 0x1, 730, 860, "VolumeImageRestore.SimulationFakrIvavu", "", "#B"},
    {1657, 0x1, 730, 860, "VolumeImageRestore.SimulationFakeVolumeIO", "", "#N"},
    {1700, 0x1, 730, 860, "#RegisteredComputer", "", "#H"},
    {1701, 0x1, 730, 860, "RegisteredComputer.SystemName", "", "#S"},
    {1702, 0x1, 730, 860, "RegisteredComputer.OsType", "", "#S"},
    {1703, 0x1, 730, 860, "RegisteredComputer.OsVersion", "", "#S"},
    {1704, 0x1, 810, 860, "RegisteredComputer.Domain", "", "#S"},
    {1705, 0x1, 810, 860, "RegisteredComputer.IpAddress", "", "#S"},
    {2059, 0x1, 730, 860, "Mount.ForcedMountPoint", "", "#S"},
    {2500, 0x1, 710, 860, "#Mount", "", "#H"},
    {2501, 0x1, 710, 860, "Mount.MountPoint", "", "#S"},
    {2502, 0x1, 710, 860, "Mount.ShareUser", "", "#S"},
    {2503, 0x1, 710, 860, "Mount.SharePassword", "", "#P"},
    {2504, 0x1, 710, 860, "Mount.MountProvider", "",
     "/Fuse/Dokan/VolumeImage/EldosCbFS/EldosCbFS4VHD"},
    {2505, 0x1, 710, 860, "Mount.MountTimeout", "", "#N"},
    {2506, 0xFFFF, 700, 860, "Mount.ForceDynamicDiskTool", "", "#B"},
    {2507, 0x1, 710, 860, "Mount.Extensions", "", "#S"},
    {2508, 0x1, 730, 860, "Mount.MountTimeoutActive", "", "#B"},
    {2509, 0x1, 730, 860, "Mount.iScsivSphereHostIPList", "", "#S"},
    {2510, 0x1, 730, 860, "Mount.VolumeMountMap", "", "#R"},
    {2511, 0x1, 730, 860, "Mount.SafesetReadCacheBlockSize", "", "/32K/64K/128K/256K/512K/1M"},
    {2512, 0x1, 730, 860, "Mount.SafesetReadCacheSize", "", "#N"},
    {2514, 0x1, 730, 860, "Mount.EldosThreadPoolSize", "", "#N"},
    {2515, 0x1, 730, 860, "Mount.ProgressLoggingInterval", "", "#N"},
    {2100, 0xFFFF, 101, 860, "#SQLServerRestore", "", "#H"},
    {2101, 0xFFFF, 101, 860, "SQLServerRestore.Include", "", "#R"},
    {2102, 0xFFFF, 101, 860, "SQLServerRestore.Norecovery", "", "#B"},
    {2103, 0xFFFF, 101, 860, "SQLServerRestore.Parameters", "", "#S"},
    {2104, 0xFFFF, 101, 860, "SQLServerRestore.Database", "", "#S"},
    {2105, 0xFFFF, 101, 860, "SQLServerRestore.Server", "", "#S"},
    {2106, 0x3FFFF, 101, 860, "SQLServerRestore.UserID", "", "#S"},
    {2107, 0x1FFFF, 101, 860, "SQLServerRestore.Password", "Password", "#S"},
    {2108, 0xFFFF, 101, 860, "SQLServerRestore.Restorefile", "", "#S"},
    {2109, 0xFFFF, 101, 860, "SQLServerRestore.WithReplace", "", "#B"},
    {2110, 0xFFFF, 101, 860, "SQLServerRestore.Interface", "", "#N"},
    {2111, 0xFFFF, 101, 860, "SQLServerRestore.Param1", "", "#S"},
    {2112, 0xFFFF, 700, 860, "SQLServerRestore.FallbackPath", "", "#S"},
    {2114, 0xFFFF, 810, 860, "SQLServerRestore.DatabaseTo", "", "#S"},
    {2115, 0xFFFF, 810, 860, "SQLServerRestore.LogTo", "", "#S"},
    {2116, 0xFFFF, 101, 860, "SQLServerRestore.CalculateDatabaseSize", "", "#B"},
    {2113, 0xFFFF, 101, 860, "SQLServerAwareness", "", "#B"},
    {2300, 0xFFFF, 700, 860, "#SQLServer2012", "", "#H"},
    {2301, 0xFFFF, 700, 860, "SQLServer2012.Instance", "", "#S"},
    {2302, 0x3FFFF, 700, 860, "SQLServer2012.Username", "", "#S"},
    {2303, 0x1FFFF, 700, 860, "SQLServer2012.Password", "Password", "#P"},
    {2600, 0x1, 810, 860, "#NullRestore", "", "#H"},
    {2601, 0x1, 810, 860, "NullRestore.DigestEnabled", "", "#B"},
    {2602, 0x1, 810, 860, "NullRestore.DigestName", "", "#S"},
    {2950, 0x1, 108, 860, "#HardLinks", "", "#H"},
    {2951, 0x1, 108, 860, "HardLinks.DisablePrescan", "", "#B"},
    {3001, 0x1, 101, 860, "Verify.Source", "", "#S"},
    {3002, 0x1, 101, 860, "Verify.Destination", "", "#S"},
    {3003, 0x1, 101, 860, "Verify.Include", "", "#R"},
    {3004, 0x1, 101, 860, "Verify.Exclude", "", "#R"},
    {3005, 0x1, 101, 860, "Verify.Ignore_AltData", "", "#B"},
    {3006, 0x1, 101, 860, "Verify.Ignore_Security", "", "#B"},
    {3007, 0x1, 101, 860, "Verify.Errors_Only", "", "#B"},
    {3008, 0x1, 101, 860, "Verify.Compare_Data", "", "#B"},
    {3009, 0x1, 101, 860, "Verify.Check_Headers", "", "#B"},
    {3490, 0x1, 730, 860, "#WindowsCredential", "", "#H"},
    {3491, 0x1FFFF, 730, 860, "WindowsCredential.Username", "Username", "#S"},
    {3492, 0x1FFFF, 730, 860, "WindowsCredential.Password", "Password", "#P"},
    {3493, 0x3FFFF, 730, 860, "WindowsCredential.Domain", "", "#S"},
    {3500, 0x1, 101, 860, "#RunAs", "", "#H"},
    {3501, 0x1FFFF, 101, 860, "RunAs.Username", "Run As Username", "#S"},
    {3502, 0x1FFFF, 101, 860, "RunAs.Password", "Run As Password", "#P"},
    {3503, 0x3FFFF, 101, 860, "RunAs.Domain", "", "#S"},
    {3510, 0x1, 108, 860, "#NetShare", "", "#H"},
    {3511, 0x1FFFF, 108, 860, "NetShare.Username", "NetShare Username", "#S"},
    {3512, 0x3FFFF, 108, 860, "NetShare.Domain", "", "#S"},
    {3513, 0x1FFFF, 108, 860, "NetShare.Password", "NetShare Password", "#P"},
    {4001, 0x1, 101, 860, "List.Include", "", "#R"},
    {4002, 0x1, 101, 860, "List.Source", "", "#S"},
    {4003, 0x1, 101, 860, "List.Exclude", "", "#R"},
    {5000, 0x1, 101, 860, "#Analyze", "", "#H"},
    {5001, 0x1, 101, 860, "Analyze.Line_Speed", "",
     "/28.8K_Modem/33.6K_Modem/56K_Modem/56K_ISDN/64K_ISDN/128K_ISDN/T1_1.5Mbps/Ethernet_10Mbps/"
     "T3_45Mbps/"
     "256K_Frame_Relay/512K_Frame_Relay/E1_2Mbps"},
    {5002, 0x1, 101, 860, "Analyze.Include", "", "#R"},
    {5003, 0x1, 101, 860, "Analyze.Top_Files", "", "#N"},
    {5004, 0x1, 101, 860, "Analyze.Top_Directories", "", "#N"},
    {5005, 0x1, 101, 860, "Analyze.Catalog_Lo", "", "#N"},
    {5006, 0x1, 101, 860, "Analyze.Catalog_Hi", "", "#N"},
    {5010, 0x1, 101, 860, "Analyze.Reports", "", "/Time/Cost/Size"},
    {5011, 0x1, 101, 860, "Analyze.Report_Name", "", "#S"},
    {5500, 0x1, 101, 860, "Inventory.Output", "", "#S"},
    {6000, 0x1, 101, 860, "#Export", "", "#H"},
    {6001, 0x1, 101, 860, "Export.Destination", "", "#S"},
    {6002, 0x1, 101, 860, "Export.Include", "", "#R"},
    {6003, 0x1, 101, 860, "Export.Exclude", "", "#R"},
    {6500, 0x1, 700, 860, "TimeoutPolicy.Enabled", "", "#B"},
    {6501, 0x1, 700, 860, "TimeoutPolicy.EnabledOnOpenFile", "", "#B"},
    {6502, 0x1, 700, 860, "TimeoutPolicy.EnabledOnReadFile", "", "#B"},
    {6503, 0x1, 700, 860, "TimeoutPolicy.EnabledOnBackup", "", "#B"},
    {6504, 0x1, 700, 860, "TimeoutPolicy.EnabledOnRestore", "", "#B"},
    {6505, 0x1, 700, 860, "TimeoutPolicy.EnabledOnMount", "", "#B"},
    {6506, 0x1, 700, 860, "TimeoutPolicy.ConfigOnBackup", "", "#S"},
    {6507, 0x1, 700, 860, "TimeoutPolicy.ConfigOnRestore", "", "#S"},
    {6508, 0x1, 700, 860, "TimeoutPolicy.ConfigOnMount", "", "#S"},
    {9101, 0x1, 101, 860, "Synch.Source", "", "#S"},
    {9102, 0x1, 109, 860, "Synch.Safesets", "", "#S"},
    {9103, 0x1, 680, 860, "Synch.Re_Catalog", "", "#B"},
    {9106, 0x1, 730, 860, "Synch.Suppress_Delta_Recreation", "", "#B"},
    {9104, 0x1, 730, 860, "Max_Explicit_Cat_Incl", "", "#N"},
    {9105, 0x1, 730, 860, "Disable_Explicit_Cat_Incl", "", "#B"},
    {9201, 0x1, 101, 860, "DTACheck.Filename", "", "#S"},
    {9301, 0x1, 101, 860, "CATCheck.Filename", "", "#S"},
    {9302, 0x1, 101, 860, "CATCheck.Dump", "", "#B"},
    {9303, 0x1, 101, 860, "CATCheck.Full", "", "#B"},
    {9400, 0x1, 101, 860, "SYNCheck.Filename", "", "#S"},
    {9500, 0x1, 101, 860, "Param.Filename", "", "#S"},
    {9700, 0x1, 680, 860, "#QFS", "", "#H"},
    {9701, 0x1, 680, 860, "QFS.Archive_Path", "", "#S"},
    {9702, 0x1, 680, 860, "QFS.Snapshot_Path", "", "#S"},
    {9703, 0x1, 680, 860, "QFS.Sync_Period", "", "#N"},
    {9704, 0x1, 680, 860, "QFS.Sync_Startup", "", "#N"},
    {9705, 0x1, 680, 860, "QFS.Port", "", "#N"},
    {9706, 0x1, 680, 860, "QFS.Server", "", "#S"},
    {9720, 0x1, 680, 860, "#Default", "", "#H"},
    {9721, 0x1, 680, 860, "Default.Supported", "", "#B"},
    {9722, 0x1, 680, 860, "Default.Ignore", "", "#S"},
    {9750, 0x1, 710, 860, "#Instrumentation", "", "#H"},
    {9751, 0x1, 710, 860, "Instrumentation.File", "", "#S"},
    {9752, 0x1, 710, 860, "Instrumentation.Flags", "", "#S"},
    {9753, 0x1, 710, 860, "Instrumentation.Enabled", "", "#B"},
    {9800, 0x40001, 810, 860, "#AutoUpgradeSettings", "", "#H"},
    {9801, 0x40001, 810, 860, "AutoUpgradeSettings.AutoUpgrade", "", "#B"},
    {9802, 0x1, 810, 860, "AutoUpgradeSettings.KitPath", "", "#S"},
    {9803, 0x1, 810, 860, "AutoUpgradeSettings.CheckUpgradeSeconds", "", "#N"},
    {9804, 0x1, 810, 860, "AutoUpgradeSettings.NumberOfRetryAttempts", "", "#N"},
    {9805, 0x1, 810, 860, "AutoUpgradeSettings.SecondsBeforeRetry", "", "#N"},
    {9806, 0x1, 810, 860, "AutoUpgradeSettings.CPUSampleIntervalSeconds", "", "#N"},
    {9807, 0x1, 810, 860, "AutoUpgradeSettings.CPUAveragePeriodSeconds", "", "#N"},
    {9808, 0x1, 810, 860, "AutoUpgradeSettings.CPULoadThreshold", "", "#N"},
    {9850, 0x1, 810, 860, "#VornIORedirection", "", "#H"},
    {9851, 0x1, 810, 860, "VornIORedirection.Enabled", "", "#B"},
    {9852, 0x1, 810, 860, "VornIORedirection.OutputDirectory", "", "#S"},
    {9901, 0x1, 760, 860, "Refresh_Vault_Settings_Interval", "", "#N"},
    {10000, 0x1, 101, 860, "#Server%", "", "#H"},
    {10010, 0x1, 101, 860, "Server%.Name", "", "#S"},
    {10020, 0x1, 101, 860, "Server%.Net_Address", "", "#S"},
    {10030, 0x1, 101, 860, "Server%.Transport", "", "/TCP"},
    {10050, 0x1, 101, 860, "Server%.Service_Number", "", "#S"},
    {10060, 0x1, 101, 860, "Server%.Account", "", "#S"},
    {10070, 0x1, 101, 860, "Server%.Username", "", "#S"},
    {10080, 0x1, 101, 860, "Server%.Password", "", "#P"},
    {10090, 0x1, 101, 860, "Server%.Retry_Period", "", "#N"},
    {10100, 0x1, 101, 860, "Server%.Retry_Delay", "", "#N"},
    {10120, 0x1, 101, 860, "Server%.Reconnect_Attempts", "", "#N"},
    {10130, 0x1, 101, 860, "Server%.Reconnect_Seconds", "", "#N"},
    {10140, 0x1, 103, 860, "Server%.Computername", "", "#S"},
    {10200, 0x1, 101, 860, "Server%.DialUp.PBook_Entry", "", "#S"},
    {10210, 0x1FFFF, 101, 860, "Server%.DialUp.Username", "Dial-up Username", "#S"},
    {10220, 0x1FFFF, 101, 860, "Server%.DialUp.Password", "Dial-up Password", "#P"},
    {10300, 0x1, 101, 101, "Server%.VAULT_ID", "", "#N"},
    {10300, 0x1, 102, 860, "Server%.VAULT_ID", "", "#S"},
    {10310, 0x1, 101, 101, "Server%.COMPUTER_ID", "", "#N"},
    {10310, 0x1, 102, 860, "Server%.COMPUTER_ID", "", "#S"},
    {10320, 0x1, 103, 860, "Server%.Encrypted", "", "#B"},
    {10330, 0x1, 108, 860, "Server%.BufferSize", "", "#N"},
    {10340, 0x1, 671, 860, "Server%.VCENTER_ID", "", "#S"},
    {10350, 0x1, 750, 860, "Server%.Force_TLS", "", "#B"},
    {11000, 0x1, 101, 860, "#Retention%", "", "#H"},
    {11010, 0x1, 101, 860, "Retention%.Name", "", "#S"},
    {11020, 0x1, 101, 860, "Retention%.Online_Days", "", "#N"},
    {11030, 0x1, 101, 860, "Retention%.Online_Copies", "", "#N"},
    {11040, 0x1, 101, 860, "Retention%.Archive_Days", "", "#N"},
    {11050, 0x1, 101, 860, "Retention%.Nearline_Days", "", "#N"},
    {11060, 0x1, 101, 860, "Retention%.Nearline_Copies", "", "#N"},
    {11070, 0x1, 109, 860, "Retention%.Retention_Id", "", "#N"},
    {12000, 0xFFFF, 101, 860, "#SQLServer%", "", "#H"},
    {12010, 0xFFFF, 101, 860, "SQLServer%.Computer", "", "#S"},
    {12020, 0xFFFF, 101, 860, "SQLServer%.Name", "", "#S"},
    {12025, 0x1, 730, 860, "SQLServer%.Truncate_Log", "", "#B"},
    {12030, 0x3FFFF, 101, 860, "SQLServer%.UserID", "", "#S"},
    {12040, 0x1FFFF, 101, 860, "SQLServer%.Password", "Password", "#P"},
    {12050, 0xFFFF, 101, 860, "SQLServer%.Interface", "", "#N"},
    {12060, 0xFFFF, 101, 860, "SQLServer%.Param1", "", "#S"},
    {12070, 0xFFFF, 101, 860, "SQLServer%.Param2", "", "#S"},
    {12080, 0xFFFF, 101, 860, "SQLServer%.Param3", "", "#S"},
    {12090, 0xFFFF, 101, 860, "SQLServer%.Param4", "", "#S"},
    {12100, 0xFFFF, 101, 860, "#Oracle%", "", "#H"},
    {12110, 0xFFFF, 101, 107, "Oracle%.Computer", "", "#S"},
    {12120, 0xFFFF, 101, 860, "Oracle%.Name", "", "#S"},
    {12130, 0x1FFFF, 101, 860, "Oracle%.UserID", "User ID", "#S"},
    {12140, 0x1FFFF, 101, 860, "Oracle%.Password", "Password", "#P"},
    {12150, 0xFFFF, 101, 107, "Oracle%.OraHome", "", "#S"},
    {12160, 0xFFFF, 101, 107, "Oracle%.TempDir", "", "#S"},
    {13100, 0xFFFF, 101, 860, "#Plugin%", "", "#H"},
    {13110, 0xFFFF, 101, 860, "Plugin%.Code", "", "#S"},
    {13120, 0xFFFF, 101, 860, "Plugin%.Name", "", "#S"},
    {13140, 0x3FFFF, 101, 860, "Plugin%.Account", "", "#S"},
    {13150, 0x3FFFF, 101, 860, "Plugin%.Password", "", "#P"},
    {13160, 0x3FFFF, 101, 860, "Plugin%.Domain", "", "#S"},
    {13170, 0xFFFF, 101, 860, "Plugin%.Profile", "", "#S"},
    {13180, 0xFFFF, 101, 860, "Plugin%.Binary", "", "#S"},
    {13190, 0xFFFF, 101, 860, "Plugin%.Get_Prop_Retry", "", "#N"},
    {13200, 0xFFFF, 104, 860, "Plugin%.Path", "", "#S"},
    {15100, 0x1, 700, 860, "#TimeoutConfig%", "", "#H"},
    {15110, 0x1, 700, 860, "TimeoutConfig%.Minimum", "", "#N"},
    {15120, 0x1, 700, 860, "TimeoutConfig%.Maximum", "", "#N"},
    {15130, 0x1, 700, 860, "TimeoutConfig%.Algorithm", "", "#S"},
    {15140, 0x1, 700, 860, "TimeoutConfig%.Step", "", "#N"},
    {15150, 0x1, 700, 860, "TimeoutConfig%.Value", "", "#N"},
    {15160, 0x1, 700, 860, "TimeoutConfig%.RetryTimes", "", "#N"},
    {19999, 0x2, 101, 860, "#Hardware", "", "#H"},
    {20000, 0x2, 101, 860, "#Hardware.CPU%%", "", "#H"},
    {20100, 0x2, 101, 860, "Hardware.CPU%%.Vendor", "", "#S"},
    {20200, 0x2, 101, 860, "Hardware.CPU%%.Type", "", "#S"},
    {20300, 0x2, 101, 860, "#Hardware.BIOS", "", "#H"},
    {20400, 0x2, 101, 860, "Hardware.BIOS.Type", "", "#S"},
    {20500, 0x2, 101, 860, "Hardware.BIOS.Date", "", "#S"},
    {20600, 0x2, 101, 860, "#Hardware.Network%%", "", "#H"},
    {20700, 0x2, 101, 860, "Hardware.Network%%.Card", "", "#S"},
    {20800, 0x2, 101, 860, "#Hardware.Device%", "", "#H"},
    {21000, 0x2, 101, 860, "Hardware.Device%%.Type", "", "#S"},
    {22000, 0x2, 101, 860, "Hardware.Device%%.Size", "", "#S"},
    {23000, 0x2, 101, 860, "#Software", "", "#H"},
    {23100, 0x2, 101, 860, "Software.OS", "", "#S"},
    {23200, 0x2, 101, 860, "Software.ComputerName", "", "#S"},
    {30000, 0x2, 101, 860, "#Software.Service%%%", "", "#H"},
    {31000, 0x2, 101, 860, "Software.Service%%%.Name", "", "#S"},
    {32000, 0x2, 101, 860, "Software.Service%%%.Status", "", "#S"},
    {33000, 0x2, 101, 860, "Software.Service%%%.Startup", "", "#S"},
    {34000, 0x2, 101, 860, "#Software.Driver%%%", "", "#H"},
    {35000, 0x2, 101, 860, "Software.Driver%%%.Name", "", "#S"},
    {36000, 0x2, 101, 860, "Software.Driver%%%.Status", "", "#S"},
    {37000, 0x2, 101, 860, "Software.Driver%%%.Startup", "", "#S"},
    {25000, 0x1, 101, 860, "#VSSWriterBackup%%%", "", "#H"},
    {25100, 0x1, 101, 860, "VSSWriterBackup%%%.Name", "", "#S"},
    {25200, 0x1, 640, 860, "VSSWriterBackup%%%.InstName", "", "#S"},
    {25300, 0x1, 101, 860, "VSSWriterBackup%%%.ID", "", "#S"},
    {25400, 0x1, 101, 860, "VSSWriterBackup%%%.Include", "", "#R"},
    {25500, 0x1, 600, 860, "VSSWriterBackup%%%.Options", "", "#N"},
    {25600, 0x1, 700, 860, "VSSWriterBackup%%%.BackupStamps", "", "#R"},
    {27000, 0x1, 101, 860, "#VSSWriterRestore%%%", "", "#H"},
    {27100, 0x1, 101, 860, "VSSWriterRestore%%%.Name", "", "#S"},
    {27200, 0x1, 640, 860, "VSSWriterRestore%%%.InstName", "", "#S"},
    {27300, 0x1, 101, 860, "VSSWriterRestore%%%.ID", "", "#S"},
    {27400, 0x1, 101, 860, "VSSWriterRestore%%%.Include", "", "#R"},
    {27500, 0x1, 650, 860, "VSSWriterRestore%%%.AltComponentOld", "", "#R"},
    {27600, 0x1, 650, 860, "VSSWriterRestore%%%.AltComponentNew", "", "#R"},
    {27700, 0x1, 650, 860, "VSSWriterRestore%%%.AltPathOld", "", "#R"},
    {27800, 0x1, 650, 860, "VSSWriterRestore%%%.AltPathNew", "", "#R"},
    {27900, 0x1, 650, 860, "VSSWriterRestore%%%.Options", "", "#N"},
    {28000, 0x1, 650, 860, "VSSWriterRestore%%%.RestoreOptionsComp", "", "#R"},
    {28100, 0x1, 650, 860, "VSSWriterRestore%%%.RestoreOptionsData", "", "#R"},
    {28200, 0x1, 650, 860, "VSSWriterRestore%%%.Debug1", "", "#R"},
    {28300, 0x1, 650, 860, "VSSWriterRestore%%%.Debug2", "", "#R"},
    {28400, 0x1, 700, 860, "VSSWriterRestore%%%.InstID", "", "#S"},
    {28500, 0x1, 700, 860, "VSSWriterRestore%%%.InstNameToUse", "", "#S"},
    {50000, 0x4, 101, 860, "#Printer%%%", "", "#H"},
    {51000, 0x4, 101, 860, "Printer%%%.Name", "", "#S"},
    {52000, 0x4, 101, 860, "Printer%%%.Port", "", "#S"},
    {53000, 0x4, 101, 860, "Printer%%%.Part", "", "#S"},
    {54000, 0x4, 101, 860, "Printer%%%.Make", "", "#S"},
    {55000, 0x4, 101, 860, "Printer%%%.Model", "", "#S"},
    {56000, 0x4, 101, 860, "Printer%%%.Language", "", "#S"},
    {57000, 0x4, 101, 860, "Printer%%%.Resolution", "", "#S"},
    {58000, 0x4, 101, 860, "Printer%%%.DotSize", "", "#S"},
    {59000, 0x4, 101, 860, "Printer%%%.Method", "", "#S"},
    {60000, 0x4, 101, 860, "Printer%%%.PWidth", "", "#S"},
    {61000, 0x4, 101, 860, "Printer%%%.PLength", "", "#S"},
    {62000, 0x4, 101, 860, "Printer%%%.PSpeed", "", "#S"},
    {63000, 0x4, 101, 860, "Printer%%%.MWidth", "", "#S"},
    {64000, 0x4, 101, 860, "Printer%%%.MLength", "", "#S"},
    {65000, 0x4, 101, 860, "Printer%%%.MThickness", "", "#S"},
    {66000, 0x4, 101, 860, "Printer%%%.BarCodes", "", "#S"},
    {67000, 0x4, 101, 860, "Printer%%%.Fonts", "", "#S"},
    {80000, 0x4, 101, 860, "#Stock%%%", "", "#H"},
    {81000, 0x4, 101, 860, "Stock%%%.Part", "", "#S"},
    {82000, 0x4, 101, 860, "Stock%%%.Make", "", "#S"},
    {83000, 0x4, 101, 860, "Stock%%%.Type", "", "#S"},
    {84000, 0x4, 101, 860, "Stock%%%.Method", "", "#S"},
    {85000, 0x4, 101, 860, "Stock%%%.Material", "", "#S"},
    {86000, 0x4, 101, 860, "Stock%%%.Width", "", "#S"},
    {87000, 0x4, 101, 860, "Stock%%%.Length", "", "#S"},
    {88000, 0x4, 101, 860, "Stock%%%.Thickness", "", "#S"},
    {90000, 0x4, 101, 860, "#Format%%%", "", "#H"},
    {91000, 0x4, 101, 860, "Format%%%.Name", "", "#S"},
    {92000, 0x4, 101, 860, "Format%%%.String", "", "#S"},
    {93000, 0x4, 101, 860, "Format%%%.Type", "", "#S"},
    {94000, 0x4, 101, 860, "Format%%%.Language", "", "#S"},
    {100000, 0x1, 680, 860, "#Volume%%%", "", "#H"},
    {101000, 0x1, 680, 860, "Volume%%%.Name", "", "#S"},
    {102000, 0x1, 680, 860, "Volume%%%.Ignore", "", "#S"},
    {103000, 0x1, 680, 860, "Volume%%%.Supported", "", "#B"},
    {0, 0x1, 101, 860, "", "", ""},
};

constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]) - 1;  // without the end row

constexpr size_t kLongestName = [] {
  size_t longest = 0;
  for (const TaskKeyDefinition& row : kRows)
    longest = std::max(longest, std::char_traits<char>::length(row.name));
  return longest;
}();

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Lookup aids built once from the constant rows; they give the same answers
// as walking the table in order.
struct TableIndex {
  // Where a pattern's "%" run starts and how long it is (0: none).
  std::array<std::pair<uint16_t, uint8_t>, kRowCount> runs{};
  // (number, row) in number order, rows of one number in table order.
  std::vector<std::pair<int32_t, uint16_t>> byNumber;
  // Upper-cased patterns; the views below point into them.
  std::array<std::string, kRowCount> upperNames;
  // Rows of a pattern without a "%" run by that pattern upper-cased, and
  // rows with one by familyKey, each in table order.
  std::unordered_map<std::string_view, std::vector<uint16_t>> plainByName;
  std::unordered_map<size_t, std::vector<uint16_t>> families;

  // A "%" run is never a pattern's first character.
  static size_t familyKey(std::string_view upper) {
    return upper.size() * 256 + static_cast<unsigned char>(upper[0]);
  }

  TableIndex() {
    byNumber.reserve(kRowCount);
    for (size_t i = 0; i < kRowCount; ++i) {
      const char* pattern = kRows[i].name;
      const char* run = std::strchr(pattern, '%');
      if (run != nullptr) {
        const size_t start = static_cast<size_t>(run - pattern);
        runs[i] = {static_cast<uint16_t>(start), static_cast<uint8_t>(std::strspn(run, "%"))};
      }
      byNumber.emplace_back(kRows[i].key, static_cast<uint16_t>(i));
      std::string& upper = upperNames[i];
      for (const char* c = pattern; *c != '\0'; ++c) upper += upperAscii(*c);
      if (run == nullptr)
        plainByName[upper].push_back(static_cast<uint16_t>(i));
      else
        families[familyKey(upper)].push_back(static_cast<uint16_t>(i));
    }
    std::stable_sort(byNumber.begin(), byNumber.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  // Rows of exactly that number, in table order.
  std::pair<const std::pair<int32_t, uint16_t>*, const std::pair<int32_t, uint16_t>*> rowsOf(
      int key) const {
    auto range =
        std::equal_range(byNumber.begin(), byNumber.end(), std::pair<int32_t, uint16_t>(key, 0),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    return {byNumber.data() + (range.first - byNumber.begin()),
            byNumber.data() + (range.second - byNumber.begin())};
  }
};

const TableIndex& tableIndex() {
  static const TableIndex index;
  return index;
}

int familySize(int runLength) {
  switch (runLength) {
    case 1:
      return 10;
    case 2:
      return 100;
    case 3:
      return 1000;
    default:
      return 1;
  }
}

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace task_key_table

std::span<const TaskKeyDefinition> taskKeyTable() {
  return std::span<const TaskKeyDefinition>(task_key_table::kRows);
}

int roundTaskKeyNumber(int key) {
  if (key >= 30000) return key - key % 1000;
  if (key >= 20000) return key - key % 100;
  if (key >= 10000) return key - key % 10;
  return key;
}

bool findTaskKeyDefinition(int key, TaskKeyDefinition& row) {
  auto [first, last] = task_key_table::tableIndex().rowsOf(roundTaskKeyNumber(key));
  if (first == last) return false;
  row = task_key_table::kRows[first->second];
  return true;
}

const TaskKeyDefinition* findValidTaskKeyDefinition(int key, int version, int kindMask,
                                                    bool rounded) {
  auto [first, last] = task_key_table::tableIndex().rowsOf(rounded ? roundTaskKeyNumber(key) : key);
  // The rows of one number sit in table order: the first valid one wins.
  for (auto it = first; it != last; ++it) {
    const TaskKeyDefinition& row = task_key_table::kRows[it->second];
    if (row.validFor(version, kindMask)) return &row;
  }
  return nullptr;
}

bool formatTaskKeyName(int key, std::string& name, int version, int kindMask) {
  const task_key_table::TableIndex& index = task_key_table::tableIndex();
  // Only rows at most 999 below the number can cover it.
  auto from = std::lower_bound(index.byNumber.begin(), index.byNumber.end(), key - 999,
                               [](const auto& entry, int value) { return entry.first < value; });
  int best = -1;
  for (auto it = from; it != index.byNumber.end() && it->first <= key; ++it) {
    const size_t i = it->second;
    const TaskKeyDefinition& row = task_key_table::kRows[i];
    if (!row.validFor(version, kindMask)) continue;
    const int runLength = index.runs[i].second;
    const bool applies =
        runLength == 0 ? key == row.key : key - row.key < task_key_table::familySize(runLength);
    // The last applying row in table order gives the name.
    if (applies && static_cast<int>(i) > best) best = static_cast<int>(i);
  }
  if (best < 0) return false;
  const TaskKeyDefinition& row = task_key_table::kRows[best];
  const auto [start, runLength] = index.runs[best];
  if (runLength == 0) {
    name = row.name;
    return true;
  }
  std::string digits = std::to_string(key - row.key);
  digits.insert(0, runLength - std::min<size_t>(runLength, digits.size()), '0');
  name.assign(row.name, start);
  name += digits;
  name += row.name + start + runLength;
  return true;
}

bool matchTaskKeyName(const std::string& name, const char* pattern, int& index) {
  index = 0;
  size_t i = 0;
  while (i < name.size() && task_key_table::isBlankOrTab(name[i])) ++i;
  size_t j = 0;
  const size_t patternLength = std::strlen(pattern);
  for (; i < name.size() && !task_key_table::isBlankOrTab(name[i]); ++i, ++j) {
    if (j >= patternLength) return false;
    if (pattern[j] == '%') {
      if (name[i] < '0' || name[i] > '9') return false;
      index = index * 10 + (name[i] - '0');
    } else if (task_key_table::upperAscii(name[i]) != task_key_table::upperAscii(pattern[j])) {
      return false;
    }
  }
  // "Description of the job" is not "Description".
  while (i < name.size() && task_key_table::isBlankOrTab(name[i])) ++i;
  return j == patternLength && i == name.size();
}

bool lookupTaskKeyByName(const std::string& name, int& key, int version, int kindMask) {
  using task_key_table::isBlankOrTab;
  size_t start = 0;
  while (start < name.size() && isBlankOrTab(name[start])) ++start;
  size_t end = start;
  while (end < name.size() && !isBlankOrTab(name[end])) ++end;
  // "Description of the job" is not "Description".
  for (size_t i = end; i < name.size(); ++i)
    if (!isBlankOrTab(name[i])) return false;
  const task_key_table::TableIndex& index = task_key_table::tableIndex();
  const size_t length = end - start;
  if (length > task_key_table::kLongestName) return false;
  char text[task_key_table::kLongestName + 1];
  for (size_t i = 0; i < length; ++i) text[i] = task_key_table::upperAscii(name[start + i]);
  const std::string_view upper(text, length);

  // The first valid row in table order that fits, as a walk of the table
  // would find it: the first plain row of that name, unless a family row
  // before it fits.
  size_t found = task_key_table::kRowCount;
  if (auto plain = index.plainByName.find(upper); plain != index.plainByName.end()) {
    for (uint16_t i : plain->second) {
      if (task_key_table::kRows[i].validFor(version, kindMask)) {
        found = i;
        key = task_key_table::kRows[i].key;
        break;
      }
    }
  }
  if (auto families =
          length == 0 ? index.families.end() : index.families.find(index.familyKey(upper));
      families != index.families.end()) {
    for (uint16_t i : families->second) {
      if (i >= found) break;
      const TaskKeyDefinition& row = task_key_table::kRows[i];
      if (!row.validFor(version, kindMask)) continue;
      const std::string& pattern = index.upperNames[i];
      int number = 0;
      size_t at = 0;
      for (; at < length; ++at) {
        if (pattern[at] == '%') {
          if (upper[at] < '0' || upper[at] > '9') break;
          number = number * 10 + (upper[at] - '0');
        } else if (pattern[at] != upper[at]) {
          break;
        }
      }
      if (at == length) {
        key = row.key + number;
        return true;
      }
    }
  }
  return found != task_key_table::kRowCount;
}

int getTaskKeyChoices(int key, std::vector<std::string>& choices, int version, int kindMask) {
  const TaskKeyDefinition* row = findValidTaskKeyDefinition(key, version, kindMask, false);
  if (row == nullptr || row->type[0] != '/') return 0;
  choices.clear();
  std::string type(row->type + 1);
  size_t from = 0;
  for (;;) {
    const size_t slash = type.find('/', from);
    choices.push_back(
        type.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return 1;
}

int getTaskKeyChoiceName(int key, int index, std::string& name, int version, int kindMask) {
  name.clear();
  std::vector<std::string> choices;
  if (getTaskKeyChoices(key, choices, version, kindMask) == 0) return 0;
  if (index < 0 || static_cast<size_t>(index) >= choices.size()) return 0;
  name = choices[static_cast<size_t>(index)];
  return 1;
}
