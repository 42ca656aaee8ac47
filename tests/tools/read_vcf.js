#!/usr/bin/env node
// Parses a .vcf file with ical.js (an independent vCard parser) and prints the
// cards as JSON: for each card, its properties as [name, parameters, value].
// Usage: node read_vcf.js FILE NODE_MODULES_DIR
'use strict';
const fs = require('fs');
const path = require('path');

const modules = process.argv[3] || path.join(__dirname, '..', 'node_modules');
const ICAL = require(path.join(modules, 'ical.js')).default;

const text = fs.readFileSync(process.argv[2], 'utf8');
let parsed = text.trim() === '' ? [] : ICAL.parse(text);
// One card parses to a component, several to a list of them.
if (parsed.length && typeof parsed[0] === 'string')
    parsed = [parsed];
const cards = parsed.map((component) => {
    if (component[0] !== 'vcard')
        throw new Error('not a vcard: ' + component[0]);
    return component[1].map(([name, params, , ...values]) => [name, params, values.length === 1 ? values[0] : values]);
});
process.stdout.write(JSON.stringify(cards));
