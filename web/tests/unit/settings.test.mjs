import assert from 'node:assert/strict';
import { test } from 'node:test';

import { environmentFromQuery } from '../../src/settings.js';

test('the query string as environment entries', () => {
  const cases = [
    ['', []],
    ['?NO87=text', [['NO87', 'text']]],
    ['?NO87=', [['NO87', '']]],
    ['?NO87', [['NO87', '']]],
    ['?NO87=%20%20two%20words', [['NO87', '  two words']]],
    ['?NO87=a+b', [['NO87', 'a b']]],
    ['?MANDELVIEW_ADAPTER=ega&NO87=x', [['MANDELVIEW_ADAPTER', 'ega'], ['NO87', 'x']]],
    ['?NO87=first&NO87=second', [['NO87', 'first']]],
    ['?NO87%3Dx=y&=z&a%00=1&b=%00', []],
    ['?NO87=%E2%82%AC', [['NO87', '€']]],
    ['?bounds=-2,1.5,-1.25,1.25&NO87=x', [['NO87', 'x']]],
  ];
  for (const [search, expected] of cases) {
    assert.deepEqual(environmentFromQuery(search), expected, search);
  }
});
