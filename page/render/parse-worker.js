// Parses texts away from the page's thread (see parse-answer.js). Says it is
// ready once its modules have loaded, so the page knows it could start.
import { receiveParseMessage } from './parse-answer.js';

self.onmessage = ({ data }) => receiveParseMessage(data, (message) => self.postMessage(message));
self.postMessage({ ready: true });
