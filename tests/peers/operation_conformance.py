#!/usr/bin/python3
"""Compares a table of management operations with the emitted schema and
service description.

Usage: operation_conformance.py <operations.json> <vorm.xsd> <wsdl>

The JSON names, per operation, the request members, the response element and
the response members after "result" (name, XML type, minOccurs, maxOccurs,
nillable), and the members of the request-side classes; its "table" lists the
operations in dispatch order with their request element, handler arguments and
response element. The schema must hold exactly the table's request and response
elements, and the port type and binding exactly its operations in its order.
Prints one line per difference, or "no difference".
"""
import json
import sys
import xml.etree.ElementTree as ET

XS = "{http://www.w3.org/2001/XMLSchema}"
WSDL = "{http://schemas.xmlsoap.org/wsdl/}"
SOAP = "{http://schemas.xmlsoap.org/wsdl/soap/}"
PREFIXES = {"xsd": "http://www.w3.org/2001/XMLSchema",
            "agentdata": "urn:agent-management-data-structures",
            "vorm": "urn:pelmar-management"}


def declared_prefixes(path):
    found = {}
    for _, (prefix, uri) in ET.iterparse(path, events=["start-ns"]):
        found.setdefault(prefix, uri)
    return found


def members(sequence_parent):
    if sequence_parent is None:
        return None
    sequence = sequence_parent.find(XS + "sequence")
    if sequence is None:
        return []
    out = []
    for element in sequence.findall(XS + "element"):
        max_occurs = element.get("maxOccurs", "1")
        out.append({"name": element.get("name"), "type": element.get("type"),
                    "minOccurs": int(element.get("minOccurs", "1")),
                    "maxOccurs": max_occurs if max_occurs == "unbounded" else int(max_occurs),
                    "nillable": element.get("nillable", "false") == "true"})
    return out


def main():
    table = json.load(open(sys.argv[1]))
    schema = ET.parse(sys.argv[2]).getroot()
    wsdl = ET.parse(sys.argv[3]).getroot()
    problems = []

    declared = declared_prefixes(sys.argv[2])
    for prefix, uri in PREFIXES.items():
        if declared.get(prefix) != uri:
            problems.append("schema: prefix %s is %r, not %s" % (prefix, declared.get(prefix), uri))

    elements = {e.get("name"): e for e in schema.findall(XS + "element")}
    types = {t.get("name"): t for t in schema.findall(XS + "complexType")}
    result = {"name": "result", "type": "agentdata:Result", "minOccurs": 1, "maxOccurs": 1, "nillable": False}

    for name, expected in sorted(table["classes"].items()):
        got = members(types.get(name))
        if got != expected:
            problems.append("class %s: %s" % (name, got))

    messages = {m.get("name"): m for m in wsdl.findall(WSDL + "message")}
    port_ops = {o.get("name"): o for pt in wsdl.findall(WSDL + "portType") for o in pt.findall(WSDL + "operation")}
    actions = {o.get("name"): o.find(SOAP + "operation").get("soapAction")
               for b in wsdl.findall(WSDL + "binding") for o in b.findall(WSDL + "operation")}

    for op, expected in sorted(table["operations"].items()):
        request = elements.get(op)
        got = members(request.find(XS + "complexType") if request is not None else None)
        if got != expected["request"]:
            problems.append("%s request: %s" % (op, got))
        response = elements.get(expected["responseElement"])
        if response is None or response.get("type") != "vorm:" + expected["responseElement"]:
            problems.append("%s: no response element %s" % (op, expected["responseElement"]))
        else:
            got = members(types.get(expected["responseElement"]))
            if got != [result] + expected["response"]:
                problems.append("%s response: %s" % (op, got))
        if actions.get(op) != "urn:pelmar-management/" + op:
            problems.append("%s: soapAction %r" % (op, actions.get(op)))
        port = port_ops.get(op)
        if port is None:
            problems.append("%s: not in the port type" % op)
            continue
        for direction, element in (("input", op), ("output", expected["responseElement"])):
            message = messages.get(port.find(WSDL + direction).get("message").split(":")[-1])
            part = message.find(WSDL + "part") if message is not None else None
            if part is None or part.get("element") != "vorm:" + element:
                problems.append("%s %s: %s" % (op, direction, None if part is None else part.get("element")))

    problems += table_problems(table, schema, wsdl)
    print("\n".join(problems) if problems else "no difference")


def table_problems(table, schema, wsdl):
    problems = []
    rows = table["table"]
    order = [row["operation"] for row in rows]
    operations = table["operations"]
    if sorted(order) != sorted(operations):
        problems.append("table and operations differ: %s" % sorted(set(order) ^ set(operations)))
    if len(set(order)) != len(order):
        problems.append("table names an operation twice")
    for where, found in (
            ("port type", [o.get("name") for pt in wsdl.findall(WSDL + "portType") for o in pt.findall(WSDL + "operation")]),
            ("binding", [o.get("name") for b in wsdl.findall(WSDL + "binding") for o in b.findall(WSDL + "operation")])):
        if found != order:
            problems.append("%s order: %s" % (where, found))
    expected_elements = sorted([row["requestElement"] for row in rows] + [row["responseElement"] for row in rows])
    got_elements = sorted(e.get("name") for e in schema.findall(XS + "element"))
    if got_elements != expected_elements:
        problems.append("schema elements differ: %s" % sorted(set(got_elements) ^ set(expected_elements)))
    for row in rows:
        op = row["operation"]
        expected = operations.get(op)
        if expected is None:
            continue
        if row["requestElement"] != op:
            problems.append("%s: request element %s" % (op, row["requestElement"]))
        if row["responseElement"] != expected["responseElement"]:
            problems.append("%s: table answers %s, messages %s" % (op, row["responseElement"], expected["responseElement"]))
        if row["arguments"] != [m["name"] for m in expected["request"]]:
            problems.append("%s: table arguments %s" % (op, row["arguments"]))
    return problems


if __name__ == "__main__":
    main()
