#pragma once

// The integer keys of the composition root's registrations. A key only tells
// registrations of one type apart; the numbers are fixed, so that a key
// means the same registration wherever it is written.

namespace agent::key {

// The ordinary registration of a type.
inline constexpr int kOrdinary = 0;

// std::string: the executable's folder in UTF-8, ending in "/".
inline constexpr int kExecutableFolder = 1;

// tavro::BrokerInterface: a new broker client for an endpoint (key 0 is the
// coordinator's own connection).
inline constexpr int kBrokerClient = 4;
inline constexpr int kCoordinatorConnection = kOrdinary;

// patterns::ConfigurationInterface: a plain store read without watching,
// for what must read settings before the service's log writer exists; key 0
// is the store that follows outside edits of the file.
inline constexpr int kPlainConfiguration = 3;
inline constexpr int kWatchedConfiguration = kOrdinary;

// patterns::SynchronizationInterface: the configuration file's lock, and
// the lock shared by the console notifier, the job-events channel and the
// protected storage (registered; none of its users exists yet).
inline constexpr int kConfigurationFileLock = 6;
inline constexpr int kNotificationChannelLock = 31;

// tavro::MessageProtocolInterface: in-process and TCP (TLS) connections.
inline constexpr int kPassthroughProtocol = 15;
inline constexpr int kTlsProtocol = 19;

// patterns::XLogWriterInterface: a new writer over a numbered rolling file;
// key 0 is the service's main log.
inline constexpr int kRollingXLogWriter = 16;
inline constexpr int kMainXLogWriter = kOrdinary;

// patterns::OutStreamInterface: filter streams that protect or unprotect
// what passes into their target.
inline constexpr int kProtectingStream = 17;
inline constexpr int kUnprotectingStream = 29;

// agent::coordinator::ProtectedStorageInterface: the upload of the private
// agent data, a new one per resolution; the protected configuration reaches
// it through a proxy that resolves it on first use.
inline constexpr int kSoapProtectedStorage = 13;

// patterns::ComponentInterface.
inline constexpr int kRecoveryManager = 18;
inline constexpr int kScheduler = 23;

// patterns::ProcessInterface: the current process.
inline constexpr int kProcess = 22;

// patterns::TraceListenerInterface: the rolling trace file.
inline constexpr int kTraceFile = 26;

// agent::OperationInterface: the factory methods of the operations. The
// backup of a plan (retries over attempts), one backup attempt over the
// plan's machines, a restore, the backup of one host's snapshot, a remote
// operation on a worker, and a sub-process of an operation.
inline constexpr int kPlanBackupOperation = 7;
inline constexpr int kBackupAttemptOperation = 8;
inline constexpr int kRestoreOperation = 11;
inline constexpr int kSnapshotBackupOperation = 12;
inline constexpr int kRemoteOperation = 20;
inline constexpr int kSubProcessOperation = 25;

// agent::OperationGeneratorInterface: the backups of machines on cluster
// shared volumes, and of machines on a host's own storage.
inline constexpr int kSharedVolumeBackupGenerator = 9;
inline constexpr int kLocalBackupGenerator = 10;

// agent::OperationFactoryInterface: the operation factory of one worker host.
inline constexpr int kRemoteWorker = 21;

// agent::VaultInterface: the older agent's connection to the vault of a
// profile (key 0 is the cached connection of a profile or computer id).
inline constexpr int kLegacyVaultConnection = 27;

// agent::coordinator::BackupPlanInventoryInterface: a plain inventory of its
// own over the plans' folder (key 0 is the shared, decorated one).
inline constexpr int kPlainPlanInventory = 28;

// agent::OperationSchedulerInterface: the queue that runs one snapshot at a
// time.
inline constexpr int kOperationQueue = 30;

// tavro::BrokerServiceObserverInterface: the broker service's observers.
inline constexpr int kNetworkLoggerObserver = 130;
inline constexpr int kEnvironmentUpdaterObserver = 136;

}  // namespace agent::key
