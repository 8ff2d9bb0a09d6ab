import assert from 'node:assert/strict';
import { test } from 'node:test';

import { addressWithLink, lineOfLink, linkOfBounds } from '../../src/links.js';

test('a link\'s text as the line typed: four numbers with blanks, anything else as it stands', () => {
  const cases = [
    ['-2,1.5,-1.25,1.25', '-2 1.5 -1.25 1.25'],
    [' -2 , 1.5,-1.25 ,1.25 ', '-2 1.5 -1.25 1.25'],
    ['1e-3,.5,5.,+2E+2', '1e-3 .5 5. +2E+2'],
    ['1,1,0,1', '1 1 0 1'],
    ['-2 1.5 -1.25 1.25', '-2 1.5 -1.25 1.25'],
    ['1,2,3', '1,2,3'],
    ['1,2,3,4,5', '1,2,3,4,5'],
    ['<b>1</b>,2,3,4', '<b>1</b>,2,3,4'],
    ['1,2,x,4', '1,2,x,4'],
    ['\x1b[2J\x1b[31m1,2,3,4', '[2J[31m1,2,3,4'],
    ['1\r\n2\x033\x1a4\x7f', '1234'],
  ];
  for (const [text, line] of cases) assert.equal(lineOfLink(text), line, JSON.stringify(text));
});

test('a view\'s link: the shortest decimals that read back', () => {
  assert.equal(linkOfBounds([-2, 1.5, -1.25, 1.25]), '-2,1.5,-1.25,1.25');
  assert.equal(linkOfBounds([-1.9999999999999998, 1e21, 5e-324, 0.1]), '-1.9999999999999998,1e+21,5e-324,0.1');
});

test('the address with a link, its settings kept', () => {
  assert.equal(addressWithLink('http://host/a/?NO87=x', '-2,1.5,-1.25,1.25'), 'http://host/a/?NO87=x&bounds=-2,1.5,-1.25,1.25');
  assert.equal(addressWithLink('http://host/a/?bounds=1,2,3,4&NO87=x', '1e+21,2,3,4'), 'http://host/a/?bounds=1e%2B21,2,3,4&NO87=x');
  assert.equal(addressWithLink('http://host/a/?bounds=1,2,3,4', null), 'http://host/a/');
});
