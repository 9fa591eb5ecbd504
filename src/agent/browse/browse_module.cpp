// The browsing components of the agent: what the management interface lists
// and probes on this host.
