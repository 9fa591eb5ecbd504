#!/usr/bin/python3
"""An independent SOAP client built from the emitted service description.

Usage: zeep_management_client.py <wsdl> <url>

Calls startJob, loadJobList, browseDevices and getFilteredLogPage on the
service at <url> and prints what came back as one JSON object per line.
"""
import json
import sys

import zeep


def main():
    wsdl, url = sys.argv[1], sys.argv[2]
    client = zeep.Client(wsdl)
    service = client.create_service("{urn:pelmar-management}pelmar_management", url)

    started = service.startJob(
        jobId="J-zeep",
        operation="restore",
        parameters={
            "backup": [{"disablePrescan": True}],
            "restore": [
                {"safesetId": 11, "source": "s", "disablePrescan": False},
                {"safesetId": 12, "source": "s", "disablePrescan": False},
            ],
        },
    )
    print(json.dumps({"op": "startJob", "status": started.result.status, "processId": started.processId}))

    jobs = service.loadJobList(vaultComputerId="V-zeep")
    print(json.dumps({"op": "loadJobList", "status": jobs.result.status,
                      "entries": [entry.name for entry in (jobs.entries or [])]}))

    devices = service.browseDevices(deviceFilter=["TAPE", "DISK"], credentials=None)
    print(json.dumps({"op": "browseDevices", "status": devices.result.status,
                      "entries": len(devices.entries or [])}))

    page = service.getFilteredLogPage(
        jobId="J-zeep", logName="job.log",
        browseInfo={"loadType": "PAGE", "pageSize": 20, "page": 1, "type": "ALL"})
    print(json.dumps({"op": "getFilteredLogPage", "status": page.result.status,
                      "more": page.page.more, "estimate": page.page.estimate}))


if __name__ == "__main__":
    main()
