window.APP_CONFIG = Object.freeze({});
