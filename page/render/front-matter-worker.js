// Parses big front matter away from the page's thread and answers what the
// card shows (plain data: the card is built on the page).
import yaml from 'js-yaml';
import { answerCardRequest } from './front-matter-card.js';

self.onmessage = ({ data }) => {
  self.postMessage(answerCardRequest(yaml, data));
};
