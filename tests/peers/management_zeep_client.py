#!/usr/bin/python3
"""An independent SOAP client (python3-zeep) built from the service's own WSDL.

Usage: management_zeep_client.py <wsdl> <url> <scenario>

Runs the calls of one scenario against the management service at <url> and
prints one JSON object per call: the operation, the result status and the
values read back from the answer.
  jobs    startJob, loadJobList, browseDevices, getFilteredLogPage
  system  APIVersion, setAPIVersions (with two pairs and with none),
          getSubsystemState, registerEnvironment
"""
import json
import sys

import zeep


def report(op, answer, **values):
    print(json.dumps({"op": op, "status": answer.result.status, **values}))


def jobs(service):
    answer = service.startJob(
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
    report("startJob", answer, processId=answer.processId)
    answer = service.loadJobList(vaultComputerId="V-zeep")
    report("loadJobList", answer, entries=[entry.name for entry in (answer.entries or [])])
    answer = service.browseDevices(deviceFilter=["TAPE", "DISK"], credentials=None)
    report("browseDevices", answer, entries=len(answer.entries or []))
    answer = service.getFilteredLogPage(
        jobId="J-zeep", logName="job.log",
        browseInfo={"loadType": "PAGE", "pageSize": 20, "page": 1, "type": "ALL"})
    report("getFilteredLogPage", answer, more=answer.page.more, estimate=answer.page.estimate)


def system(service):
    answer = service.APIVersion(api="MANAGEMENT", requested=7)
    report("APIVersion", answer, supported=answer.supported)
    pairs = [{"field": "MANAGEMENT", "localizeField": False, "value": "7", "localizeValue": False},
             {"field": "NOTIFY", "localizeField": True, "value": "3", "localizeValue": False}]
    # The second call sends an empty list, which the description's lower bound
    # would refuse to send.
    for versions in (pairs, zeep.xsd.SkipValue):
        answer = service.setAPIVersions(versions=versions)
        report("setAPIVersions", answer, versions=[
            "%s=%s:%s" % (p.field, p.value, p.localizeField) for p in answer.versions or []])
    answer = service.getSubsystemState(subsystem="ACTIVE_DIRECTORY")
    report("getSubsystemState", answer, state=answer.state)
    registration = {"id": "env-1", "name": "cluster-b",
                    "credentials": {"method": "PASSWORD", "passwordChanged": False}}
    answer = service.registerEnvironment(registrationData=registration)
    report("registerEnvironment", answer, environment=answer.environment.name)


SCENARIOS = {"jobs": jobs, "system": system}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in SCENARIOS:
        sys.exit(__doc__)
    wsdl, url, scenario = sys.argv[1:]
    client = zeep.Client(wsdl)
    SCENARIOS[scenario](client.create_service("{urn:pelmar-management}pelmar_management", url))


if __name__ == "__main__":
    main()
